// The record a module library's main returns for each new instance, and the
// two entries it carries: the host reaches the instance only through them.
#pragma once

#include <sep/abi/Boundary.h>
#include <sep/abi/HostCallback.h>

#include <cstddef>
#include <cstdint>

namespace sep {

class ModuleBase;
struct ModuleDescriptor;

// The library's one export, main: a new, independent instance for `callback`
// (which may be null), named by its descriptor's address; null when the
// instance cannot be had. It makes no call to the host.
using MainEntry = ModuleDescriptor*(SEP_CDECL*)(HostCallback callback);

// Dispatch entry: descriptor, opcode, index, value, pointer-sized argument,
// float. Answers a signed 32-bit integer (DispatchOpcodes.h lists the opcodes).
using DispatchEntry = int32_t(SEP_CDECL*)(ModuleDescriptor* descriptor, int32_t opcode,
    int32_t index, int32_t value, intptr_t pointer, float number);

// Process entry: descriptor, start offset of the block in the stream pins'
// buffers, number of frames to produce.
using ProcessEntry = void(SEP_CDECL*)(ModuleDescriptor* descriptor, int32_t offset, int32_t frames);

constexpr uint32_t DescriptorMagic = 0x5345507B; // the bytes 7B 50 45 53

// Held inside every instance, so its address is fixed for the instance's
// life; the host names the instance by that address and never writes it. All
// 108 bytes are zero but the fields below, written once when the instance is
// made.
struct ModuleDescriptor {
    uint32_t magic; // DescriptorMagic
    DispatchEntry dispatchEntry; // every request but processing
    uint32_t reserved0[6]; // zero
    ModuleBase* instance; // the module's own; the host carries it unchanged
    uint32_t reserved1; // zero
    int32_t reservedOne; // always 1
    ProcessEntry processEntry; // one block of samples
    uint32_t reserved2[15]; // zero
};

static_assert(sizeof(ModuleDescriptor) == 108, "descriptor size");
static_assert(offsetof(ModuleDescriptor, magic) == 0, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, dispatchEntry) == 4, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, instance) == 32, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, reservedOne) == 40, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, processEntry) == 44, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, reserved2) == 48, "descriptor layout");

} // namespace sep
