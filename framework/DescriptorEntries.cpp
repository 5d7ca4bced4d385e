#include "DescriptorEntries.h"

#include <sep/ModuleBase.h>

#include <cstring>

namespace sep {
namespace {

// The host's stack is only 4-byte aligned on some hosts; the entries realign
// it so that the SSE code behind them may spill to aligned slots.
#define SEP_ENTRY SEP_CDECL __attribute__((force_align_arg_pointer))

int32_t SEP_ENTRY dispatchEntry(ModuleDescriptor* descriptor, int32_t opcode, int32_t index,
    int32_t value, intptr_t pointer, float number)
{
    ModuleBase* instance = descriptor->instance;
    if (opcode == DispatchClose) {
        instance->dispatch(opcode, index, value, pointer, number);
        delete instance; // the descriptor ends with it
        return 1;
    }
    return instance->dispatch(opcode, index, value, pointer, number);
}

void SEP_ENTRY processEntry(ModuleDescriptor* descriptor, int32_t offset, int32_t frames)
{
    descriptor->instance->processWithEvents(offset, frames);
}

} // namespace

void fillDescriptor(ModuleDescriptor& descriptor, ModuleBase* instance)
{
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.magic = DescriptorMagic;
    descriptor.dispatchEntry = dispatchEntry;
    descriptor.instance = instance;
    descriptor.reservedOne = 1;
    descriptor.processEntry = processEntry;
}

} // namespace sep
