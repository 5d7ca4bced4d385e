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
__attribute__((noinline)) TimedEvent* ModuleBase::allocateEvent()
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

void ModuleBase::queueEvent(const EventRecord* record)
{
    TimedEvent* node = takeEvent();
    if (node == nullptr)
        return; // nothing to report to: the host's request answers 0 either way
    // Field by field: the host's record has only the first 20 bytes.
    node->timeStamp = record->timeStamp;
    node->kind = record->kind;
    node->param1 = record->param1;
    node->param2 = record->param2;
    // An address from the host is never called; such an event still cuts the
    // block and is consumed.
    node->param3 = record->kind == DeferredCallEvent ? 0 : record->param3;
    node->next = nullptr;
    insertEvent(node);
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
        TimedEvent{timeStamp, DeferredCallEvent, 0, 0, reinterpret_cast<intptr_t>(call), nullptr};
    insertEvent(node);
}

// Behind every node due at the same time or earlier, so that equal time
// stamps keep their arrival order. Hosts queue in time order, so the common
// case appends behind the tail without a walk.
void ModuleBase::insertEvent(TimedEvent* node)
{
    if (eventQueue == nullptr) {
        eventQueue = eventQueueTail = node;
        return;
    }
    if (clockDistance(eventQueueTail->timeStamp, node->timeStamp) >= 0) {
        eventQueueTail->next = node;
        eventQueueTail = node;
        return;
    }
    TimedEvent** link = &eventQueue;
    while (clockDistance((*link)->timeStamp, node->timeStamp) >= 0)
        link = &(*link)->next;
    // The tail is due later than the node, so the walk stopped before the end.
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
