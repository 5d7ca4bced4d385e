// Fault for the opcodes check: once opened, the "quantize" pin describes its
// current setting as its default text, so a host that asks again after an
// update gets another description. Every text is a constant of the library.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

const char* const settingTexts[] = {"0", "1", "2", "3", "4", "5", "6"};

class DefaultFollowsSettingModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    // open describes the pins to itself while it builds the table.
    void open() override
    {
        opened = false;
        TempoDelayModule::open();
        opened = true;
    }

    bool describePin(int32_t index, sep::PinDescription* description) override
    {
        if (!TempoDelayModule::describePin(index, description))
            return false;
        if (opened && index == QuantizePin) {
            const uint32_t setting = *static_cast<const uint32_t*>(pin(QuantizePin).variable());
            if (setting < sizeof settingTexts / sizeof settingTexts[0])
                description->defaultText = settingTexts[setting];
        }
        return true;
    }

private:
    bool opened = false;
};

} // namespace

SEP_MODULE_ENTRY(DefaultFollowsSettingModule)
