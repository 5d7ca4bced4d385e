// Fault for the block-split check: it counts the quiet time before asking to
// sleep in process calls (the rest of this one and one more) instead of in
// frames, so when it asks depends on how the host cuts its blocks.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class SleepAfterCallsModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void onPinChange(sep::Pin& pin) override
    {
        TempoDelayModule::onPinChange(pin);
        quiet =
            processRoutine() == static_cast<ProcessRoutine>(&TempoDelayModule::convertAndCountDown);
        if (quiet) {
            callsLeft = 2;
            setProcessRoutine(&TempoDelayModule::convertBlock);
        }
    }

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        TempoDelayModule::processWithEvents(offset, frames);
        if (quiet && --callsLeft <= 0 && !hasPendingEvents())
            hostCall(sep::HostSleepRequest);
    }

private:
    bool quiet = false;
    int32_t callsLeft = 0;
};

} // namespace

SEP_MODULE_ENTRY(SleepAfterCallsModule)
