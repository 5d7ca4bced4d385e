// Fault for the defaults check: a starting value stated twice, differently.
// "dotted" says NO (0) by default, but the module starts dotted from a
// constant of its own and only the first update of any pin brings it to what
// the pins say. A host that sends the defaults hears other delay times than
// one that trusts them.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class DefaultMismatchModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void open() override
    {
        TempoDelayModule::open();
        pin(DottedPin).store(StartsDotted);
        updated = false;
    }

    void onPinChange(sep::Pin& changed) override
    {
        if (!updated && changed.index() != DottedPin)
            pin(DottedPin).store(0); // the default text's value, read at last
        updated = true;
        TempoDelayModule::onPinChange(changed);
    }

private:
    static constexpr int32_t StartsDotted = 1;
    bool updated = false;
};

} // namespace

SEP_MODULE_ENTRY(DefaultMismatchModule)
