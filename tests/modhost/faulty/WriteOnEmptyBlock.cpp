// Fault for the guard-pages check: a clean-up pass over the block, written
// as a loop that tests its end only after the first frame, so a process call
// of 0 frames still writes the frame at its offset.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class WriteOnEmptyBlockModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        TempoDelayModule::processWithEvents(offset, frames);
        sep::PinDescription description{};
        if (!describePin(DelayTimePin, &description))
            return;
        float* output = *static_cast<float**>(description.variableAddress);
        if (output == nullptr)
            return;
        int32_t i = offset;
        do {
            output[i] = output[i] > 0.0f ? output[i] : 0.0f; // no negative delay
        } while (++i < offset + frames);
    }
};

} // namespace

SEP_MODULE_ENTRY(WriteOnEmptyBlockModule)
