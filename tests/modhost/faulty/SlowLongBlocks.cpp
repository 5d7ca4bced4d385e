// Not a fault: a module that spends 2 ms on every block of 65,536 frames, as
// a heavy one might. The long-session check's 81,920 such blocks would take
// minutes; the check must say it cannot judge the module in time, not call
// it hung.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#include <chrono>
#include <thread>

namespace {

class SlowLongBlocksModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        if (frames >= 65536)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        TempoDelayModule::processWithEvents(offset, frames);
    }
};

} // namespace

SEP_MODULE_ENTRY(SlowLongBlocksModule)
