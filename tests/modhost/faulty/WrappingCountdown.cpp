// Fault for the long-session check: its count of quiet frames before the
// sleep request wraps like any 32-bit counter, so after 2^31 quiet frames it
// reads positive again and the module stops asking to sleep for as long.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class WrappingCountdownModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void onPinChange(sep::Pin& pin) override
    {
        TempoDelayModule::onPinChange(pin);
        if (processRoutine() ==
            static_cast<ProcessRoutine>(&TempoDelayModule::convertAndCountDown)) {
            countdown = blockSize();
            setProcessRoutine(&WrappingCountdownModule::countDown);
        }
    }

    void countDown(int32_t offset, int32_t frames)
    {
        convertBlock(offset, frames);
        countdown =
            static_cast<int32_t>(static_cast<uint32_t>(countdown) - static_cast<uint32_t>(frames));
        if (countdown > 0 || hasPendingEvents())
            return;
        hostCall(sep::HostSleepRequest);
    }

private:
    int32_t countdown = 0;
};

} // namespace

SEP_MODULE_ENTRY(WrappingCountdownModule)
