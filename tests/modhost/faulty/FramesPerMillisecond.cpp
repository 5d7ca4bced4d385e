// Fault for the odd-settings check: the module works out how many
// milliseconds a block lasts from whole frames per millisecond, and divides
// by that count, which is 0 for a sample rate below 1000 Hz, 0 itself
// included: an integer division by zero.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class FramesPerMillisecondModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void setSampleRate(float rate) override
    {
        TempoDelayModule::setSampleRate(rate);
        const volatile int32_t framesPerMillisecond = static_cast<int32_t>(rate) / 1000;
        blockMilliseconds = blockSize() / framesPerMillisecond;
    }

private:
    volatile int32_t blockMilliseconds = 0;
};

} // namespace

SEP_MODULE_ENTRY(FramesPerMillisecondModule)
