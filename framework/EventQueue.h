// Time-stamped events: the host's record, the queue node, and the calls a
// module schedules for itself. The queue and the block processor that applies
// its events are ModuleBase's (EventQueue.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sep {

class ModuleBase;

enum EventKind : int32_t {
    PinUpdate = 0,         // param1: PinStatus, param2: value, param3: pin index
    DataEvent = 2,         // param1: a 32-bit word, param2: its low 16 bits a 16-bit word
    DeferredCallEvent = 3, // param3: a DeferredCall made by scheduleCall
    // 1 and every other kind is consumed with no effect, but still cuts the block.
};

// The host hands the first 20 bytes (timeStamp to param3) with dispatcher
// opcode 7 and may reuse them as soon as the call returns; the module queues a
// copy of its own, and next is that copy's alone.
struct TimedEvent {
    uint32_t timeStamp; // sample-clock time at which the event falls due
    int32_t kind;       // EventKind
    int32_t param1;     // by kind
    int32_t param2;     // by kind
    intptr_t param3;    // by kind: an integer or an address
    TimedEvent* next;   // the queue's link; never read from the host's record
};

constexpr size_t TimedEventRecordSize = 20; // the bytes read from the host's record

static_assert(sizeof(TimedEvent) == 24, "timed event size");
static_assert(offsetof(TimedEvent, timeStamp) == 0, "timed event layout");
static_assert(offsetof(TimedEvent, kind) == 4, "timed event layout");
static_assert(offsetof(TimedEvent, param1) == 8, "timed event layout");
static_assert(offsetof(TimedEvent, param2) == 12, "timed event layout");
static_assert(offsetof(TimedEvent, param3) == 16, "timed event layout");
static_assert(offsetof(TimedEvent, next) == TimedEventRecordSize, "timed event layout");

// A routine of the module that scheduleCall queued for a later sample time.
// Owned by the module until its event is applied; invoked exactly once.
struct DeferredCall {
    using Routine = void (ModuleBase::*)();

    ModuleBase* object; // the module that scheduled it
    Routine routine;    // called on object with no arguments

    void invoke();
};

// Signed 32-bit distance from one clock value to another: positive when `to`
// lies after `from`. The clock wraps modulo 2^32, so time stamps are ordered
// by this distance rather than by plain comparison; within 2^31 samples the
// two agree.
inline int32_t clockDistance(uint32_t from, uint32_t to)
{
    return static_cast<int32_t>(to - from);
}

} // namespace sep
