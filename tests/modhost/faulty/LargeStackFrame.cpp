// Fault for the stack-use check: every process call clears a scratch array
// of 32768 frames on the stack (128 KiB) for its block before converting it,
// where a field of the instance would do.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#include <algorithm>

namespace {

class LargeStackFrameModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        float scratch[32768];
        std::fill(scratch, scratch + 32768, 0.0f);
        asm volatile("" : : "r"(scratch) : "memory");
        TempoDelayModule::processWithEvents(offset, frames);
    }
};

} // namespace

SEP_MODULE_ENTRY(LargeStackFrameModule)
