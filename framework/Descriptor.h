// The records that cross the host boundary by address, and the two entries
// that the descriptor carries.
//
// Every record here has the host's 32-bit little-endian layout: integers and
// addresses are 32 bits wide, a text is the address of a zero-terminated string
// of 8-bit characters. The static_asserts pin that layout down.
#pragma once

#include "HostCallback.h"

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "the host's records are laid out for a 32-bit target");

namespace sep {

class ModuleBase;

// Dispatch entry: descriptor, opcode, index, value, pointer-sized argument,
// float. Answers a signed 32-bit integer (Dispatcher.h lists the opcodes).
using DispatchEntry = int32_t(SEP_CDECL*)(ModuleDescriptor* descriptor, int32_t opcode,
                                          int32_t index, int32_t value, intptr_t pointer,
                                          float number);

// Process entry: descriptor, start offset of the block in the stream pins'
// buffers, number of frames to produce.
using ProcessEntry = void(SEP_CDECL*)(ModuleDescriptor* descriptor, int32_t offset,
                                      int32_t frames);

constexpr uint32_t DescriptorMagic = 0x5345507B; // the bytes 7B 50 45 53

// Held inside every module (ModuleBase::descriptor), so its address is fixed
// for the instance's life; the host names the instance by that address. The
// module base zeroes all 108 bytes, writes the fields below once at
// construction and never again.
struct ModuleDescriptor {
    uint32_t magic;              // DescriptorMagic
    DispatchEntry dispatchEntry; // the framework's dispatchEntry
    uint32_t reserved0[6];       // zero
    ModuleBase* instance;        // the embedding module; the host carries it unchanged
    uint32_t reserved1;          // zero
    int32_t reservedOne;         // always 1
    ProcessEntry processEntry;   // the framework's processEntry
    uint32_t reserved2[15];      // zero
};

static_assert(sizeof(ModuleDescriptor) == 108, "descriptor size");
static_assert(offsetof(ModuleDescriptor, magic) == 0, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, dispatchEntry) == 4, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, instance) == 32, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, reservedOne) == 40, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, processEntry) == 44, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, reserved2) == 48, "descriptor layout");

enum PinDirection : int32_t { PinInput = 0, PinOutput = 1 };

// Filled by a module's describePin; owned by whoever passes its address (the
// host for dispatcher opcode 6, the module base's open for its own scratch
// copy). Fields a describePin leaves unwritten keep the caller's contents.
struct PinDescription {
    void* variableAddress;   // the module variable bound to the pin; for a Stream pin
                             // it holds the host's buffer address, written by the host
    int32_t direction;       // PinDirection
    int32_t dataType;        // a PinDataType code (Pin.h)
    const char* name;        // constant text owned by the library
    const char* defaultText; // optional: the default as a decimal number, "120"
    const char* listText;    // optional, Enumerated pins: "NO=0,YES=1"
    uint32_t reserved[2];    // neither written nor read by the framework
};

static_assert(sizeof(PinDescription) == 32, "pin description size");
static_assert(offsetof(PinDescription, variableAddress) == 0, "pin description layout");
static_assert(offsetof(PinDescription, direction) == 4, "pin description layout");
static_assert(offsetof(PinDescription, dataType) == 8, "pin description layout");
static_assert(offsetof(PinDescription, name) == 12, "pin description layout");
static_assert(offsetof(PinDescription, defaultText) == 16, "pin description layout");
static_assert(offsetof(PinDescription, listText) == 20, "pin description layout");
static_assert(offsetof(PinDescription, reserved) == 24, "pin description layout");

// Filled by a module's describeModule (dispatcher opcode 9); the host owns the
// record, the library owns the texts. Only these three fields are written.
struct ModuleInfo {
    const char* name;       // display name
    const char* identifier; // identifier text
    const char* aboutText;  // several lines separated by a single line feed
};

static_assert(sizeof(ModuleInfo) == 12, "module info size");
static_assert(offsetof(ModuleInfo, name) == 0, "module info layout");
static_assert(offsetof(ModuleInfo, identifier) == 4, "module info layout");
static_assert(offsetof(ModuleInfo, aboutText) == 8, "module info layout");

// Writes the descriptor of a new instance: all bytes zero, then the fixed
// fields and the two entries.
void fillDescriptor(ModuleDescriptor& descriptor, ModuleBase* instance);

} // namespace sep
