// The block processor: each block is run as stretches of frames cut at the
// events that fall due inside it, and each event is applied between the
// stretch before it and the stretch from it on.
#include <sep/ModuleBase.h>

#include <cstdint>

namespace sep {

// Runs are half-open stretches [offset, offset + run) of the host's buffers.
// An event is applied between the run before its time stamp and the run from
// it on, with the clock at its time stamp; the clock's wrap is handled by
// measuring every time stamp as a signed distance from the position. An event
// the position has already passed is applied at once, before the next frame,
// so that no run is ever longer than the frames left.
//
// A call of 0 frames has no frame to hold an event back for: every queued
// event, however late its time stamp, is applied at once, in queue order,
// then the routine runs once with 0 frames and the clock stays where it was.
// Whatever is queued while they are applied is applied in the same call, so a
// deferred call that schedules its own next call runs again at once there.
void ModuleBase::processWithEvents(int32_t offset, int32_t frames)
{
    const int32_t total = frames > 0 ? frames : 0;
    uint32_t position = clock;
    const uint32_t end = position + static_cast<uint32_t>(total);
    int32_t left = total;

    while (!eventQueue.empty()) {
        const int32_t run = eventQueue.framesBeforeHead(position, left);
        if (run != 0) {
            (this->*currentRoutine)(offset, run);
            position += static_cast<uint32_t>(run);
            clock = position;
            left -= run;
            if (left == 0)
                return; // the event stays queued for a later block
            offset =
                static_cast<int32_t>(static_cast<uint32_t>(offset) + static_cast<uint32_t>(run));
        }
        TimedEvent* event = eventQueue.takeHead();
        handleEvent(*event);
        // Only now: whatever handleEvent queues must not reuse the node it
        // is looking at.
        eventQueue.recycle(event);
    }
    (this->*currentRoutine)(offset, left);
    clock = end;
}

void DeferredCall::invoke() { (object->*routine)(); }

void ModuleBase::handleEvent(TimedEvent& event)
{
    switch (event.kind) {
    case PinUpdate: {
        // The index comes from the host: one outside the table (or before
        // open built one) is consumed with no effect. A pin of the table is
        // bound, so it needs no test for an inert one.
        const uint32_t index = static_cast<uint32_t>(event.param3);
        if (index < static_cast<uint32_t>(pinTableSize))
            pins[index].apply(event.param1, event.param2);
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
            eventQueue.recycleCall(call);
        }
        break;
    default:
        break;
    }
}

} // namespace sep
