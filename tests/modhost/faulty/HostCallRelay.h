// Shared by the faulty modules that change one argument of their calls to
// the host: the framework gets a relay of the host's callback, which hands
// every call on after `Change` has had its say.
#pragma once

#include "module/TempoDelayModule.h"

namespace faulty {

template <void (*Change)(int32_t opcode, int32_t& index, int32_t& value, intptr_t& pointer)>
class RelayedHostCallModule : public sep::TempoDelayModule {
public:
    explicit RelayedHostCallModule(sep::HostCallback callback)
        : TempoDelayModule(relayFor(callback))
    {
    }

private:
    static intptr_t SEP_CDECL relay(sep::ModuleDescriptor* descriptor, int32_t opcode,
        int32_t index, int32_t value, intptr_t pointer, float number)
    {
        Change(opcode, index, value, pointer);
        return hostFunction(descriptor, opcode, index, value, pointer, number);
    }

    static sep::HostCallback relayFor(sep::HostCallback callback)
    {
        if (callback == nullptr)
            return nullptr;
        hostFunction = callback;
        return &relay;
    }

    // The same for every instance of one host.
    static inline sep::HostCallback hostFunction = nullptr;
};

} // namespace faulty
