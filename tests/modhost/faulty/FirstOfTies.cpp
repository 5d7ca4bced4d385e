// Fault for the ties check: it skips a pin update when the same pin was
// already updated at the same sample, meant to save redundant work, so of
// several updates at one time stamp the first queued decides, not the last.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class FirstOfTiesModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void handleEvent(sep::TimedEvent& event) override
    {
        if (event.kind == sep::PinUpdate) {
            if (updated && event.param3 == lastPin && sampleClock() == lastTime)
                return;
            updated = true;
            lastPin = event.param3;
            lastTime = sampleClock();
        }
        TempoDelayModule::handleEvent(event);
    }

private:
    bool updated = false;
    intptr_t lastPin = 0;
    uint32_t lastTime = 0;
};

} // namespace

SEP_MODULE_ENTRY(FirstOfTiesModule)
