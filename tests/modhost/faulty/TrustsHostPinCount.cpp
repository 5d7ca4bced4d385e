// Fault for the host-pin-counts check: it takes a positive pin count from the
// host as the number of its pins and ignores updates of any pin past it, so a
// host that counts fewer pins than the module describes loses some of them.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class TrustsHostPinCountModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void open() override
    {
        TempoDelayModule::open();
        hostPins = static_cast<int32_t>(hostCall(sep::HostPinCount));
    }

    void handleEvent(sep::TimedEvent& event) override
    {
        if (event.kind == sep::PinUpdate && hostPins > 0 && event.param3 >= hostPins)
            return;
        TempoDelayModule::handleEvent(event);
    }

private:
    int32_t hostPins = 0;
};

} // namespace

SEP_MODULE_ENTRY(TrustsHostPinCountModule)
