// The host's one service function and the opcodes a module sends through it.
//
// A module calls it only from inside one of the host's own calls into the
// instance. The host's answer is a pointer-sized integer; what a module may
// rely on is listed per opcode.
#pragma once

#include <sep/abi/Boundary.h>

#include <cstdint>

namespace sep {

struct ModuleDescriptor;

// descriptor: the calling instance's descriptor, as main returned it.
// opcode, index, value: signed 32-bit. pointer: 32 bits, at times an integer.
// number: always 0.0 from the framework.
using HostCallback = intptr_t(SEP_CDECL*)(ModuleDescriptor* descriptor, int32_t opcode,
    int32_t index, int32_t value, intptr_t pointer, float number);

enum HostOpcode : int32_t {
    // index: pin, value: PinStatus, pointer: sample-clock time. Answer ignored.
    HostReportStatus = 0,
    // index: pin. A non-zero answer means true.
    HostQueryPin = 1,
    // index: pin, value: the update's value; a Forwarded pin hands it on.
    HostForwardValue = 2,
    // The host's current sample time; becomes the sample clock.
    HostSampleTime = 3,
    // index: pin, value and pointer (a time) are the operation's own.
    HostPinOperation = 4,
    // index: pin. Sample-clock time of the first sample in the pin's buffer.
    HostBufferStart = 8,
    // The module asks to be put to sleep. Answer ignored.
    HostSleepRequest = 10,
    // The host's count of the module's pins, compared as a signed number.
    HostPinCount = 14,
};

} // namespace sep
