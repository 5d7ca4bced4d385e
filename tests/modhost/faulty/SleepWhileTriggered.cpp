// Fault for the sleep check: the sample-and-hold judges its quiet by its
// value pins alone, so it counts down and asks to sleep while its trigger
// streams. Under a trigger that never crosses zero its output held still
// anyway, so sleeping changed nothing a host could see; a trigger that
// crosses zero moves the output while it sleeps.
#include "SampleHold.h"

#include <sep/Entry.h>

namespace {

class SleepWhileTriggeredModule : public faulty::SampleHoldModule {
public:
    using SampleHoldModule::SampleHoldModule;

    void onPinChange(sep::Pin& changed) override
    {
        SampleHoldModule::onPinChange(changed);
        quiet = pin(EdgePin).status() < sep::Streaming && pin(HoldPin).status() < sep::Streaming;
    }
};

} // namespace

SEP_MODULE_ENTRY(SleepWhileTriggeredModule)
