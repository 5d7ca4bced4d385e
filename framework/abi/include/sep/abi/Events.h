// The time-stamped event a host hands a module (dispatcher opcode 7), and how
// its time stamps are ordered on the wrapping sample clock.
#pragma once

#include <sep/abi/Boundary.h>

#include <cstddef>
#include <cstdint>

namespace sep {

enum EventKind : int32_t {
    PinUpdate = 0, // param1: PinStatus, param2: value, param3: pin index
    DataEvent = 2, // param1: a 32-bit word, param2: its low 16 bits a 16-bit word
    DeferredCallEvent = 3, // param3: the module's own; from a host it is never called
    // 1 and every other kind is consumed with no effect, but still cuts the block.
};

// The host owns the record and may reuse it as soon as the call returns; a
// module keeps a copy of its own.
struct EventRecord {
    uint32_t timeStamp; // sample-clock time at which the event falls due
    int32_t kind; // EventKind
    int32_t param1; // by kind
    int32_t param2; // by kind
    intptr_t param3; // by kind: an integer or an address
};

static_assert(sizeof(EventRecord) == 20, "event record size");
static_assert(offsetof(EventRecord, timeStamp) == 0, "event record layout");
static_assert(offsetof(EventRecord, kind) == 4, "event record layout");
static_assert(offsetof(EventRecord, param1) == 8, "event record layout");
static_assert(offsetof(EventRecord, param2) == 12, "event record layout");
static_assert(offsetof(EventRecord, param3) == 16, "event record layout");

constexpr size_t TimedEventRecordSize = sizeof(EventRecord); // the bytes a module reads

// Signed 32-bit distance from one clock value to another: positive when `to`
// lies after `from`. The clock wraps modulo 2^32, so time stamps are ordered
// by this distance rather than by plain comparison; within 2^31 samples the
// two agree.
inline int32_t clockDistance(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

} // namespace sep
