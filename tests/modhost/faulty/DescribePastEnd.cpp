// Fault for the opcodes check: asked for the pin after the last one, it
// declines but writes a name into the host's record first.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class DescribePastEndModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    bool describePin(int32_t index, sep::PinDescription* description) override
    {
        if (index == DescribedPins) {
            description->name = "spare";
            return false;
        }
        return TempoDelayModule::describePin(index, description);
    }
};

} // namespace

SEP_MODULE_ENTRY(DescribePastEndModule)
