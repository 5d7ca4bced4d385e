// Fault for the descriptor check: the module hands the framework a relay
// of the host's callback that names the instance by the module's own
// address (the descriptor's instance field) in every status report, where
// the host knows it only by its descriptor's.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

sep::HostCallback hostFunction = nullptr; // the same for every instance of one host

intptr_t SEP_CDECL relay(sep::ModuleDescriptor* descriptor, int32_t opcode, int32_t index,
    int32_t value, intptr_t pointer, float number)
{
    sep::ModuleDescriptor* const named = opcode == sep::HostReportStatus
        ? reinterpret_cast<sep::ModuleDescriptor*>(descriptor->instance)
        : descriptor;
    return hostFunction(named, opcode, index, value, pointer, number);
}

sep::HostCallback relayFor(sep::HostCallback callback)
{
    if (callback == nullptr)
        return nullptr;
    hostFunction = callback;
    return &relay;
}

class MisnamedHostCallModule : public sep::TempoDelayModule {
public:
    explicit MisnamedHostCallModule(sep::HostCallback callback)
        : TempoDelayModule(relayFor(callback))
    {
    }
};

} // namespace

SEP_MODULE_ENTRY(MisnamedHostCallModule)
