// Reads the status of its tempo pin in every process call, to skip the work
// while the tempo is steady; before open there is no pin table, so a host
// that processes before it opens makes it fault. The validator must say that
// the call came before open and that pins are not to be touched there.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class PinsBeforeOpenModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        tempoStatus = pin(0).status();
        TempoDelayModule::processWithEvents(offset, frames);
    }

private:
    volatile int32_t tempoStatus = 0;
};

} // namespace

SEP_MODULE_ENTRY(PinsBeforeOpenModule)
