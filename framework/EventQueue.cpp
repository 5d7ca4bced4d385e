#include <sep/EventQueue.h>

#include <new>

namespace sep {

// While it is spare, a DeferredCall's storage holds the link to the next one.
union EventQueue::SpareCall {
    DeferredCall call;
    SpareCall* next;
};

EventQueue::~EventQueue()
{
    while (head != nullptr) {
        TimedEvent* event = head;
        head = event->next;
        if (event->kind == DeferredCallEvent && event->param3 != 0)
            delete reinterpret_cast<SpareCall*>(event->param3);
        delete event;
    }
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

// Kept out of push, which takes a spare node with no call to the allocator
// and no look at the library's GOT. It realigns the stack for the allocator:
// the entry that queues a host's events calls it straight from the host's
// stack.
__attribute__((noinline, force_align_arg_pointer)) TimedEvent* EventQueue::allocateEvent()
{
    return new (std::nothrow) TimedEvent;
}

DeferredCall* EventQueue::takeCall()
{
    SpareCall* spare = spareCalls;
    if (spare == nullptr) {
        spare = new (std::nothrow) SpareCall;
        return spare != nullptr ? &spare->call : nullptr;
    }
    spareCalls = spare->next;
    return &spare->call;
}

void EventQueue::recycleCall(DeferredCall* invoked)
{
    SpareCall* spare = reinterpret_cast<SpareCall*>(invoked);
    spare->next = spareCalls;
    spareCalls = spare;
}

void EventQueue::pushCall(uint32_t timeStamp, const DeferredCall& call)
{
    DeferredCall* stored = takeCall();
    if (stored == nullptr)
        return;
    TimedEvent* node = takeEvent();
    if (node == nullptr) {
        recycleCall(stored);
        return;
    }
    *stored = call;
    *node = TimedEvent{
        {timeStamp, DeferredCallEvent, 0, 0, reinterpret_cast<intptr_t>(stored)}, nullptr};
    insert(node);
}

// Out of line, so that queueing in time order (insert) carries no walk: the
// tail is due later than the node, so the walk stops before the end.
void EventQueue::insertBeforeTail(TimedEvent* node)
{
    TimedEvent** link = &head;
    while (clockDistance((*link)->timeStamp, node->timeStamp) >= 0)
        link = &(*link)->next;
    node->next = *link;
    *link = node;
}

void EventQueue::raiseStale(uint32_t time)
{
    for (TimedEvent* event = head; event != nullptr; event = event->next) {
        if (clockDistance(time, event->timeStamp) < 0)
            event->timeStamp = time;
    }
}

} // namespace sep
