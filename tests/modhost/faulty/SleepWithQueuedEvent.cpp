// Fault for the sleep check: once its count runs out it asks to sleep after
// every run, without looking whether events are still queued.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class SleepWithQueuedEventModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void onPinChange(sep::Pin& pin) override
    {
        TempoDelayModule::onPinChange(pin);
        if (processRoutine() ==
            static_cast<ProcessRoutine>(&TempoDelayModule::convertAndCountDown)) {
            countdown = blockSize();
            setProcessRoutine(&SleepWithQueuedEventModule::countDownCarelessly);
        }
    }

    void countDownCarelessly(int32_t offset, int32_t frames)
    {
        convertBlock(offset, frames);
        if (countdown > 0)
            countdown -= frames;
        if (countdown <= 0)
            hostCall(sep::HostSleepRequest);
    }

private:
    int32_t countdown = 0;
};

} // namespace

SEP_MODULE_ENTRY(SleepWithQueuedEventModule)
