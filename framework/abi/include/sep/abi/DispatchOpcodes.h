// The host's numbered requests through the dispatch entry, and what each
// answers. Any other opcode, negative ones included, answers 0.
#pragma once

#include <cstdint>

namespace sep {

enum DispatchOpcode : int32_t {
    DispatchOpen = 0, // open; answers 0
    DispatchClose = 1, // close, then the entry destroys the instance; the entry answers 1
    DispatchSetSampleRate = 2, // the float argument; answers 0
    DispatchSetBlockSize = 3, // the value argument; answers 0
    DispatchOpcode4 = 4, // pointer handed to the module; answers 1 or 0
    DispatchOpcode5 = 5, // pointer handed to the module; answers 1 or 0
    DispatchDescribePin = 6, // index, PinDescription* in pointer; answers 1 or 0
    DispatchQueueEvent = 7, // EventRecord* in pointer; answers 0
    DispatchResume = 8, // answers 0
    DispatchDescribeModule = 9, // ModuleInfo* in pointer; answers 1 or 0
    DispatchIsIdle = 10, // answers 1 when the event queue is empty, else 0
};

constexpr uint32_t DispatchLastOpcode = DispatchIsIdle;

} // namespace sep
