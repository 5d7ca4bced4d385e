// Fault for the output-sanity check: where the output would be zero it
// leaves a tiny subnormal value, as an undamped filter tail does.
#include "FaultyOutput.h"

#include <sep/Entry.h>

namespace {

class SubnormalOutputModule : public faulty::OutputTamperingModule {
public:
    using OutputTamperingModule::OutputTamperingModule;

    void tamper(float* output, int32_t offset, int32_t frames) override
    {
        for (int32_t i = offset; i < offset + frames; ++i) {
            if (output[i] == 0.0f)
                output[i] = 1e-40f;
        }
    }
};

} // namespace

SEP_MODULE_ENTRY(SubnormalOutputModule)
