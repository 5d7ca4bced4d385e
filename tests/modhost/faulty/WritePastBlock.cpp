// Fault for the guard-pages check: after each block it writes one frame past
// the block's end (a "hold last value" done one frame too far).
#include "FaultyOutput.h"

#include "framework/Entry.h"

namespace {

class WritePastBlockModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        TempoDelayModule::processWithEvents(offset, frames);
        float* output = faulty::outputBuffer(*this);
        if (output != nullptr && frames > 0)
            output[offset + frames] = output[offset + frames - 1];
    }
};

} // namespace

SEP_MODULE_ENTRY(WritePastBlockModule)
