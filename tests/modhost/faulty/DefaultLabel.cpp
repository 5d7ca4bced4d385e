// Fault for the text-formats check: the "quantize" pin gives its default as
// the label of a choice, "1/2 note", not as its decimal value "1".
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class DefaultLabelModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    bool describePin(int32_t index, sep::PinDescription* description) override
    {
        if (!TempoDelayModule::describePin(index, description))
            return false;
        if (index == QuantizePin)
            description->defaultText = "1/2 note";
        return true;
    }
};

} // namespace

SEP_MODULE_ENTRY(DefaultLabelModule)
