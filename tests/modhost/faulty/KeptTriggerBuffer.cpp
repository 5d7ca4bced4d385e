// Fault for the block-split check: the sample-and-hold keeps the address of
// the trigger buffer it was first given and reads its trigger there in every
// later call, even when the host hands it another buffer. Its output moves
// only where the trigger crosses zero, so it differs only where the stale
// buffer's samples cross zero elsewhere than the current ones: a positive
// ramp, which never crosses, showed nothing.
#include "SampleHold.h"

#include <sep/Entry.h>

namespace {

class KeptTriggerBufferModule : public faulty::SampleHoldModule {
public:
    using SampleHoldModule::SampleHoldModule;

protected:
    const float* triggerSamples() override
    {
        if (kept == nullptr)
            kept = trigger;
        return kept;
    }

private:
    const float* kept = nullptr;
};

} // namespace

SEP_MODULE_ENTRY(KeptTriggerBufferModule)
