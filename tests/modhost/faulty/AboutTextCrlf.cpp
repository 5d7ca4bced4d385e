// Fault for the text-formats check: the about text's lines end in a carriage
// return and a line feed, as a text written on Windows does. Its lines are
// separated by a line feed alone.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

const char AboutText[] = "Velmor Time 1.0 - tempo to delay time\r\n"
                         "by the Velmor Time authors";

class AboutTextCrlfModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    bool describeModule(sep::ModuleInfo* info) override
    {
        TempoDelayModule::describeModule(info);
        info->aboutText = AboutText;
        return true;
    }
};

} // namespace

SEP_MODULE_ENTRY(AboutTextCrlfModule)
