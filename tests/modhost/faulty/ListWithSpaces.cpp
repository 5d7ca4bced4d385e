// Fault for the text-formats check: the "dotted" pin's list is written for
// people, "NO = 0, YES = 1", so its values are not decimal integers right
// after the equals sign, and its labels carry spaces.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class ListWithSpacesModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    bool describePin(int32_t index, sep::PinDescription* description) override
    {
        if (!TempoDelayModule::describePin(index, description))
            return false;
        if (index == DottedPin)
            description->listText = "NO = 0, YES = 1";
        return true;
    }
};

} // namespace

SEP_MODULE_ENTRY(ListWithSpacesModule)
