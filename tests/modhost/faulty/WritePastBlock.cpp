// Fault for the guard-pages check: after each block it writes one frame past
// the block's end (a "hold last value" done one frame too far).
#include "FaultyOutput.h"

#include <sep/Entry.h>

namespace {

class WritePastBlockModule : public faulty::OutputTamperingModule {
public:
    using OutputTamperingModule::OutputTamperingModule;

    void tamper(float* output, int32_t offset, int32_t frames) override
    {
        output[offset + frames] = output[offset + frames - 1];
    }
};

} // namespace

SEP_MODULE_ENTRY(WritePastBlockModule)
