#include "EventQueue.h"

#include "ModuleBase.h"

#include <new>

namespace sep {

void DeferredCall::invoke() { (object->*routine)(); }

void ModuleBase::queueEvent(const TimedEvent* record)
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

// Runs are half-open stretches [offset, offset + run) of the host's buffers.
// An event is applied between the run before its time stamp and the run from
// it on, with the clock at its time stamp; the clock's wrap is handled by
// measuring every time stamp as a signed distance from the position. An event
// the position has already passed is applied at once, before the next frame,
// so that no run is ever longer than the frames left.
void ModuleBase::processWithEvents(int32_t offset, int32_t frames)
{
    const int32_t total = frames > 0 ? frames : 0;
    uint32_t position = clock;
    const uint32_t end = position + static_cast<uint32_t>(total);
    int32_t left = total;

    while (eventQueue != nullptr) {
        TimedEvent* event = eventQueue;
        const int32_t ahead = clockDistance(position, event->timeStamp);
        const int32_t run = ahead >= left ? left : (ahead > 0 ? ahead : 0);
        if (run != 0) {
            (this->*currentRoutine)(offset, run);
            position += static_cast<uint32_t>(run);
            clock = position;
            left -= run;
            if (left == 0)
                return; // the event stays queued for a later block
            offset = static_cast<int32_t>(static_cast<uint32_t>(offset) + static_cast<uint32_t>(run));
        }
        eventQueue = event->next;
        if (eventQueue == nullptr)
            eventQueueTail = nullptr;
        handleEvent(*event);
        delete event;
    }
    (this->*currentRoutine)(offset, left);
    clock = end;
}

void ModuleBase::handleEvent(TimedEvent& event)
{
    switch (event.kind) {
    case PinUpdate: {
        // The index comes from the host: one outside the table (or before
        // open built one) is consumed with no effect.
        const uint32_t index = static_cast<uint32_t>(event.param3);
        if (index < static_cast<uint32_t>(pinTableSize))
            pins[index].update(event.param1, event.param2);
        break;
    }
    case DataEvent:
        onDataEvent(event.timeStamp, event.param1, static_cast<uint16_t>(event.param2));
        break;
    case DeferredCallEvent:
        if (event.param3 != 0) {
            DeferredCall* call = reinterpret_cast<DeferredCall*>(event.param3);
            event.param3 = 0;
            call->invoke();
            delete call;
        }
        break;
    default:
        break;
    }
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
