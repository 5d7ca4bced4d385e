// Shared by the faulty modules that break the calling convention on the way
// back to the host: both entries of the descriptor are wrapped, and each
// runs the real entry and then `Leave`, whose effect outlasts the return.
#pragma once

#include "module/TempoDelayModule.h"

namespace faulty {

template <void (*Leave)()> class LeavingEntriesModule : public sep::TempoDelayModule {
public:
    explicit LeavingEntriesModule(sep::HostCallback callback)
        : TempoDelayModule(callback)
    {
        sep::ModuleDescriptor* descriptor = descriptorAddress();
        realDispatch = descriptor->dispatchEntry;
        realProcess = descriptor->processEntry;
        descriptor->dispatchEntry = &dispatchEntry;
        descriptor->processEntry = &processEntry;
    }

    // A dispatch of its own, so that the framework leaves the descriptor the
    // dispatch entry installed above.
    int32_t dispatch(
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number) override
    {
        return TempoDelayModule::dispatch(opcode, index, value, pointer, number);
    }

private:
    static int32_t SEP_CDECL dispatchEntry(sep::ModuleDescriptor* descriptor, int32_t opcode,
        int32_t index, int32_t value, intptr_t pointer, float number)
    {
        const int32_t answer = realDispatch(descriptor, opcode, index, value, pointer, number);
        Leave();
        return answer;
    }

    static void SEP_CDECL processEntry(
        sep::ModuleDescriptor* descriptor, int32_t offset, int32_t frames)
    {
        realProcess(descriptor, offset, frames);
        Leave();
    }

    // The same for every instance: the framework's entries.
    static inline sep::DispatchEntry realDispatch = nullptr;
    static inline sep::ProcessEntry realProcess = nullptr;
};

} // namespace faulty
