// Fault for the isolation check: the count of quiet frames before the sleep
// request is one variable for every instance. One instance at a time
// behaves; two running in turn count each other's frames and ask to sleep
// too early or too late.
#include "QuietCountdown.h"

#include <sep/Entry.h>

namespace {

int32_t sharedQuietFrames = 0;

class SharedCountdownModule : public faulty::QuietCountdownModule {
public:
    using QuietCountdownModule::QuietCountdownModule;

    bool quiet() override
    {
        return pin(BpmPin).status() < sep::Streaming &&
            pin(QuantizePin).status() < sep::Streaming && pin(DottedPin).status() < sep::Streaming;
    }

    int32_t& quietFrames() override { return sharedQuietFrames; }
};

} // namespace

SEP_MODULE_ENTRY(SharedCountdownModule)
