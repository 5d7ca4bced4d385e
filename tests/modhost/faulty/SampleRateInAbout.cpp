// Fault for the texts check: the about text names the sample rate, written
// into one buffer of the library whenever an instance is given a rate. A
// text handed out earlier changes under the host when another instance is.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#include <cstdio>

namespace {

char aboutText[96] = "Velmor Time: tempo to delay time, at 44100 Hz";

class SampleRateInAboutModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void setSampleRate(float rate) override
    {
        TempoDelayModule::setSampleRate(rate);
        std::snprintf(aboutText, sizeof aboutText, "Velmor Time: tempo to delay time, at %.0f Hz",
            static_cast<double>(rate));
    }

    bool describeModule(sep::ModuleInfo* info) override
    {
        TempoDelayModule::describeModule(info);
        info->aboutText = aboutText;
        return true;
    }
};

} // namespace

SEP_MODULE_ENTRY(SampleRateInAboutModule)
