// Fault for the abi check: after each block it puts MXCSR back to the
// power-on default instead of to what the host had, undoing a host's
// flush-to-zero. Under a host that uses the default it goes unseen.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class ResetFloatingPointControlModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        TempoDelayModule::processWithEvents(offset, frames);
        const uint32_t powerOnDefault = 0x1F80;
        asm volatile("ldmxcsr %0" : : "m"(powerOnDefault));
    }
};

} // namespace

SEP_MODULE_ENTRY(ResetFloatingPointControlModule)
