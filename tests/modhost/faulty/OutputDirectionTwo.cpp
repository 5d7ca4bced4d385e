// Fault for the opcodes check: the output pin is described with the
// direction 2, counted from 1 as "the second kind", where a pin is an input
// (0) or an output (1).
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class OutputDirectionTwoModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    bool describePin(int32_t index, sep::PinDescription* description) override
    {
        if (!TempoDelayModule::describePin(index, description))
            return false;
        if (description->direction == sep::PinOutput)
            description->direction = 2;
        return true;
    }
};

} // namespace

SEP_MODULE_ENTRY(OutputDirectionTwoModule)
