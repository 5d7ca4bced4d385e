// A module's connection points as the host sees them: the description a
// module gives of each (dispatcher opcode 6), and the codes an update and a
// status report carry.
#pragma once

#include <sep/abi/Boundary.h>

#include <cstddef>
#include <cstdint>

namespace sep {

enum PinDirection : int32_t { PinInput = 0, PinOutput = 1 };

// The activity of a connection point's value. Any other 32-bit value that an
// update brings is stored and read back as it came; only OneShot is special.
enum PinStatus : int32_t {
    Steady = 0, // the value is not changing
    OneShot = 1, // a single change; reads Steady again once the owner was notified
    Streaming = 2, // the value changes continuously
};

// What an update does with a value; compared as an unsigned number, so
// negative codes and 2, 3, 7 and above store nothing, like Stream.
enum PinDataType : uint32_t {
    Enumerated = 0, // low 16 bits stored at the variable (16-bit store)
    Forwarded = 1, // nothing stored; the value goes to the host (host opcode 2)
    Boolean = 4, // one byte stored: 1 when the whole value is non-zero, else 0
    Stream = 5, // nothing stored; the variable holds the host's buffer address
    Integer = 6, // all 32 bits stored
};

// Filled by a module for one pin; owned by whoever passes its address (the
// host for dispatcher opcode 6). Fields a module leaves unwritten keep the
// caller's contents.
struct PinDescription {
    void* variableAddress; // the module variable bound to the pin; for a Stream pin
                           // it holds the host's buffer address, written by the host
    int32_t direction; // PinDirection
    int32_t dataType; // a PinDataType code
    const char* name; // constant text owned by the library
    const char* defaultText; // optional: the default as a decimal number, "120"
    const char* listText; // optional, Enumerated pins: "NO=0,YES=1"
    uint32_t reserved[2]; // neither written nor read by the module
};

static_assert(sizeof(PinDescription) == 32, "pin description size");
static_assert(offsetof(PinDescription, variableAddress) == 0, "pin description layout");
static_assert(offsetof(PinDescription, direction) == 4, "pin description layout");
static_assert(offsetof(PinDescription, dataType) == 8, "pin description layout");
static_assert(offsetof(PinDescription, name) == 12, "pin description layout");
static_assert(offsetof(PinDescription, defaultText) == 16, "pin description layout");
static_assert(offsetof(PinDescription, listText) == 20, "pin description layout");
static_assert(offsetof(PinDescription, reserved) == 24, "pin description layout");

} // namespace sep
