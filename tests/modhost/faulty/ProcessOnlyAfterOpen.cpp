// Fault for the states check: process calls before open are turned away,
// as if a host could not send them. The events due in them stay queued, so
// the instance still answers that it is busy once they are long past.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class ProcessOnlyAfterOpenModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void open() override
    {
        TempoDelayModule::open();
        opened = true;
    }

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        if (opened)
            TempoDelayModule::processWithEvents(offset, frames);
    }

private:
    bool opened = false;
};

} // namespace

SEP_MODULE_ENTRY(ProcessOnlyAfterOpenModule)
