// Fault for the clock-origin check: it drops a pin update that comes at an
// earlier sample time than the last one it applied, a guard against updates
// out of order, but compares the clock as a plain number. Once a session
// crosses the clock's wrap, every update is dropped.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class PlainClockCompareModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void handleEvent(sep::TimedEvent& event) override
    {
        if (event.kind == sep::PinUpdate) {
            if (applied && sampleClock() < lastUpdate)
                return;
            applied = true;
            lastUpdate = sampleClock();
        }
        TempoDelayModule::handleEvent(event);
    }

private:
    bool applied = false;
    uint32_t lastUpdate = 0;
};

} // namespace

SEP_MODULE_ENTRY(PlainClockCompareModule)
