// Time-stamped events as a module keeps them: the queue node around the
// host's record, and the calls a module schedules for itself. The queue and
// the block processor that applies its events are ModuleBase's.
#pragma once

#include <sep/Visibility.h>
#include <sep/abi/Events.h>

#include <cstdint>

namespace sep {

class ModuleBase;

// A queued event: a copy of the host's record (or one the module made with
// scheduleCall) and the queue's link, which is the copy's alone and never read
// from a host's record.
struct TimedEvent : EventRecord {
    TimedEvent* next; // the next event due, at the same time stamp or later
};

static_assert(sizeof(TimedEvent) == TimedEventRecordSize + sizeof(TimedEvent*), "timed event size");

// A routine of the module that scheduleCall queued for a later sample time.
// Owned by the module until its event is applied; invoked exactly once.
struct DeferredCall {
    using Routine = void (ModuleBase::*)();

    ModuleBase* object; // the module that scheduled it
    Routine routine; // called on object with no arguments

    SEP_LOCAL void invoke();
};

} // namespace sep
