// Shared by the faulty modules that count their quiet time their own way:
// after each input change the module decides whether it is quiet and, if
// so, runs a routine of its own that counts one block size of frames down
// and asks to sleep once the count is spent and nothing is queued.
#pragma once

#include "module/TempoDelayModule.h"

namespace faulty {

class QuietCountdownModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void onPinChange(sep::Pin& changed) override
    {
        TempoDelayModule::onPinChange(changed);
        if (!quiet())
            return;
        quietFrames() = blockSize();
        setProcessRoutine(&QuietCountdownModule::countDown);
    }

    // Whether the inputs leave the module quiet, with the pins' new statuses.
    virtual bool quiet() = 0;
    // Where the count is kept.
    virtual int32_t& quietFrames() = 0;

    void countDown(int32_t offset, int32_t frames)
    {
        convertBlock(offset, frames);
        int32_t& count = quietFrames();
        if (count > 0)
            count -= frames;
        if (count <= 0 && !hasPendingEvents())
            hostCall(sep::HostSleepRequest);
    }
};

} // namespace faulty
