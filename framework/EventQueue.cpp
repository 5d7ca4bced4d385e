#include <sep/EventQueue.h>

#include <sep/ModuleBase.h>

#include <new>

namespace sep {

void DeferredCall::invoke() { (object->*routine)(); }

void ModuleBase::queueEvent(const EventRecord* record)
{
    TimedEvent* node = new (std::nothrow) TimedEvent;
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
    DeferredCall* call = new (std::nothrow) DeferredCall{this, routine};
    if (call == nullptr)
        return;
    TimedEvent* node = new (std::nothrow)
        TimedEvent{timeStamp, DeferredCallEvent, 0, 0, reinterpret_cast<intptr_t>(call), nullptr};
    if (node == nullptr) {
        delete call;
        return;
    }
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
            delete reinterpret_cast<DeferredCall*>(event->param3);
        delete event;
    }
    eventQueueTail = nullptr;
}

} // namespace sep
