// Fault for the guard-pages check: it peeks at the tempo sample before the
// block (an interpolation that wants a previous sample), reading outside the
// frames the host handed over.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class ReadBeforeBlockModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        sep::PinDescription description{};
        if (frames > 0 && describePin(BpmPin, &description)) {
            const float* tempos = *static_cast<float* const*>(description.variableAddress);
            if (tempos != nullptr)
                previousTempo = tempos[offset - 1];
        }
        TempoDelayModule::processWithEvents(offset, frames);
    }

private:
    volatile float previousTempo = 0.0f;
};

} // namespace

SEP_MODULE_ENTRY(ReadBeforeBlockModule)
