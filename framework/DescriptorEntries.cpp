#include "DescriptorEntries.h"

#include <sep/ModuleBase.h>

#include <cstring>

namespace sep {
namespace {

// The host's stack is only 4-byte aligned on some hosts; the entries realign
// it so that the SSE code behind them may spill to aligned slots.
#define SEP_ENTRY SEP_CDECL __attribute__((force_align_arg_pointer))

__attribute__((noinline)) int32_t SEP_ENTRY dispatchEntry(ModuleDescriptor* descriptor,
    int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number)
{
    ModuleBase* instance = descriptor->instance;
    if (opcode == DispatchClose) {
        instance->dispatch(opcode, index, value, pointer, number);
        delete instance; // the descriptor ends with it
        return 1;
    }
    return instance->dispatch(opcode, index, value, pointer, number);
}

// For an instance whose class keeps the base's dispatch: the request a host
// makes for every event it queues goes to the queue at once, without the
// virtual call, whose only work for it would be the same. It keeps the
// host's stack as it is: queueing stores a few words and calls nothing but
// the queue's allocateEvent, which realigns for itself; every other request
// goes on to dispatchEntry.
int32_t SEP_CDECL baseDispatchEntry(ModuleDescriptor* descriptor, int32_t opcode, int32_t index,
    int32_t value, intptr_t pointer, float number)
{
    if (opcode == DispatchQueueEvent) {
        descriptor->instance->queueEvent(reinterpret_cast<const EventRecord*>(pointer));
        return 0;
    }
    return dispatchEntry(descriptor, opcode, index, value, pointer, number);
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

void useBaseDispatchEntry(ModuleDescriptor& descriptor)
{
    descriptor.dispatchEntry = baseDispatchEntry;
}

} // namespace sep
