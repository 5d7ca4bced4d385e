// Fault for the sleep check: the module judges its quiet by the list inputs
// alone, so it counts down and asks to sleep while the tempo streams. A host
// that lets it sleep holds a delay time that should have kept changing.
#include "QuietCountdown.h"

#include <sep/Entry.h>

namespace {

class SleepWhileStreamingModule : public faulty::QuietCountdownModule {
public:
    using QuietCountdownModule::QuietCountdownModule;

    bool quiet() override
    {
        return pin(QuantizePin).status() < sep::Streaming &&
            pin(DottedPin).status() < sep::Streaming;
    }

    int32_t& quietFrames() override { return count; }

private:
    int32_t count = 0;
};

} // namespace

SEP_MODULE_ENTRY(SleepWhileStreamingModule)
