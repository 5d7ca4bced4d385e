// Fault for the input-buffers check: before converting, the module caps each
// tempo of the block at 200 beats per minute in the host's buffer, where it
// should have capped what it read. Its output is what it would be for the
// capped tempos, every time; only the host's own samples have changed.
#include "FaultyOutput.h"

#include <sep/Entry.h>

namespace {

class CapsTempoInPlaceModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        constexpr float Highest = 200.0f;
        float** variable = faulty::streamVariable(*this, BpmPin);
        float* tempos = variable != nullptr ? *variable : nullptr;
        if (tempos != nullptr) {
            for (int32_t i = offset; i < offset + frames; ++i) {
                if (tempos[i] > Highest)
                    tempos[i] = Highest;
            }
        }
        TempoDelayModule::processWithEvents(offset, frames);
    }
};

} // namespace

SEP_MODULE_ENTRY(CapsTempoInPlaceModule)
