// The host's numbered requests through the dispatch entry. Each maps onto one
// virtual operation of ModuleBase; ModuleBase::dispatch is the table.
#pragma once

#include <cstdint>

namespace sep {

enum DispatchOpcode : int32_t {
    DispatchOpen = 0,           // open; answers 0
    DispatchClose = 1,          // close, then the entry destroys the instance; the entry answers 1
    DispatchSetSampleRate = 2,  // the float argument; answers 0
    DispatchSetBlockSize = 3,   // the value argument; answers 0
    DispatchOpcode4 = 4,        // answerOpcode4(pointer); answers 1 or 0
    DispatchOpcode5 = 5,        // answerOpcode5(pointer); answers 1 or 0
    DispatchDescribePin = 6,    // describePin(index, PinDescription*); answers 1 or 0
    DispatchQueueEvent = 7,     // queueEvent(TimedEvent record*); answers 0
    DispatchResume = 8,         // resume; answers 0
    DispatchDescribeModule = 9, // describeModule(ModuleInfo*); answers 1 or 0
    DispatchIsIdle = 10,        // answers 1 when the event queue is empty, else 0
};

constexpr uint32_t DispatchLastOpcode = DispatchIsIdle;

} // namespace sep
