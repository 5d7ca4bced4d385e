#include <sep/EventQueue.h>

#include <sep/ModuleBase.h>

#include <new>

namespace sep {

void DeferredCall::invoke() { (object->*routine)(); }

// While it is spare, a DeferredCall's storage holds the link to the next one.
union ModuleBase::SpareCall {
    DeferredCall call;
    SpareCall* next;
};

// The spare lists hold at most as many events and deferred calls as were
// ever alive at once, and are released with the instance. Kept out of
// queueEvent, which takes a spare node with no call to the allocator and no
// look at the library's GOT.
__attribute__((noinline, force_align_arg_pointer)) TimedEvent* ModuleBase::allocateEvent()
{
    return new (std::nothrow) TimedEvent;
}

DeferredCall* ModuleBase::takeCall()
{
    SpareCall* spare = spareCalls;
    if (spare == nullptr) {
        spare = new (std::nothrow) SpareCall;
        return spare != nullptr ? &spare->call : nullptr;
    }
    spareCalls = spare->next;
    return &spare->call;
}

void ModuleBase::recycleCall(DeferredCall* call)
{
    SpareCall* spare = reinterpret_cast<SpareCall*>(call);
    spare->next = spareCalls;
    spareCalls = spare;
}

void ModuleBase::scheduleDeferredCall(uint32_t timeStamp, DeferredCall::Routine routine)
{
    DeferredCall* call = takeCall();
    if (call == nullptr)
        return;
    TimedEvent* node = takeEvent();
    if (node == nullptr) {
        recycleCall(call);
        return;
    }
    *call = DeferredCall{this, routine};
    *node =
        TimedEvent{{timeStamp, DeferredCallEvent, 0, 0, reinterpret_cast<intptr_t>(call)}, nullptr};
    insertEvent(node);
}

// Out of line, so that queueing in time order (insertEvent, ModuleBase.h)
// carries no walk: the tail is due later than the node, so the walk stops
// before the end.
void ModuleBase::insertBeforeTail(TimedEvent* node)
{
    TimedEvent** link = &eventQueue;
    while (clockDistance((*link)->timeStamp, node->timeStamp) >= 0)
        link = &(*link)->next;
    node->next = *link;
    *link = node;
}

void ModuleBase::resume()
{
    clock = static_cast<uint32_t>(hostCall(HostSampleTime));
    // The raised events all carry the clock, which no event left alone
    // precedes, so the queue stays ordered.
    for (TimedEvent* event = eventQueue; event != nullptr; event = event->next) {
        if (clockDistance(clock, event->timeStamp) < 0)
            event->timeStamp = clock;
    }
}

void ModuleBase::releaseQueue()
{
    while (eventQueue != nullptr) {
        TimedEvent* event = eventQueue;
        eventQueue = event->next;
        if (event->kind == DeferredCallEvent && event->param3 != 0)
            delete reinterpret_cast<SpareCall*>(event->param3);
        delete event;
    }
    eventQueueTail = nullptr;
    while (spareEvents != nullptr) {
        TimedEvent* event = spareEvents;
        spareEvents = event->next;
        delete event;
    }
    while (spareCalls != nullptr) {
        SpareCall* spare = spareCalls;
        spareCalls = spare->next;
        delete spare;
    }
}

} // namespace sep
