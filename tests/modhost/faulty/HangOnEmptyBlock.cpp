// For the validator's timeout: a process call of 0 frames never returns.
// Only the abi check makes such a call.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class HangOnEmptyBlockModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        while (frames == 0)
            spin = spin + 1;
        TempoDelayModule::processWithEvents(offset, frames);
    }

private:
    volatile uint32_t spin = 0;
};

} // namespace

SEP_MODULE_ENTRY(HangOnEmptyBlockModule)
