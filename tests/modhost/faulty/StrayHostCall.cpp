// Fault for the states check: a host call where no host expects one, a
// status report while the sample rate is being set.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class StrayHostCallModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void setSampleRate(float rate) override
    {
        TempoDelayModule::setSampleRate(rate);
        hostCall(sep::HostReportStatus, DelayTimePin, sep::OneShot, 0);
    }
};

} // namespace

SEP_MODULE_ENTRY(StrayHostCallModule)
