// Fault for the host-calls check: a fifth pin, "tap", is described to the
// host as Forwarded, but open binds it as an Integer pin, so its updates are
// stored in a field of the module and never handed on to the host.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class ForwardsNothingModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void open() override
    {
        opening = true;
        TempoDelayModule::open();
        opening = false;
    }

    bool describePin(int32_t index, sep::PinDescription* description) override
    {
        if (index != TapPin)
            return index < TapPin && TempoDelayModule::describePin(index, description);
        description->variableAddress = &tap;
        description->direction = sep::PinInput;
        description->dataType = opening ? sep::Integer : sep::Forwarded;
        description->name = "tap";
        return true;
    }

private:
    static constexpr int32_t TapPin = DescribedPins;
    int32_t tap = 0;
    bool opening = false;
};

} // namespace

SEP_MODULE_ENTRY(ForwardsNothingModule)
