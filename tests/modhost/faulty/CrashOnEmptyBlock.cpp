// Not a rule breaker but a crasher, for the validator's own crash handling:
// a process call of 0 frames dereferences a null pointer. Only the abi
// check makes such a call.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class CrashOnEmptyBlockModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        if (frames == 0)
            *target = 1.0f;
        TempoDelayModule::processWithEvents(offset, frames);
    }

private:
    float* volatile target = nullptr;
};

} // namespace

SEP_MODULE_ENTRY(CrashOnEmptyBlockModule)
