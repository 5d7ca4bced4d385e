// Fault for the isolation check: an output smoothing filter whose state is
// one variable for every instance. Reset at open, so one instance at a time
// behaves; two rendering interleaved feed each other's samples.
#include "FaultyOutput.h"

#include <sep/Entry.h>

namespace {

float previousSample = 0.0f;

class SharedStateModule : public faulty::OutputTamperingModule {
public:
    using OutputTamperingModule::OutputTamperingModule;

    void open() override
    {
        OutputTamperingModule::open();
        previousSample = 0.0f;
    }

    void tamper(float* output, int32_t offset, int32_t frames) override
    {
        for (int32_t i = offset; i < offset + frames; ++i) {
            const float raw = output[i];
            output[i] = 0.5f * (raw + previousSample);
            previousSample = raw;
        }
    }
};

} // namespace

SEP_MODULE_ENTRY(SharedStateModule)
