// Fault for the descriptor check: the constructor, run by main, takes the
// host's sample time at once instead of waiting for open. No host has an
// instance to answer for then.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class HostCallInMainModule : public sep::TempoDelayModule {
public:
    explicit HostCallInMainModule(sep::HostCallback callback)
        : TempoDelayModule(callback)
    {
        setSampleClock(static_cast<uint32_t>(hostCall(sep::HostSampleTime)));
    }
};

} // namespace

SEP_MODULE_ENTRY(HostCallInMainModule)
