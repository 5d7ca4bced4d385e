// Fault for the odd-settings check: the module keeps the largest block size
// it was ever told, as one sizes a scratch buffer, and counts its quiet time
// by it. Once a host has announced 2^31 - 1 frames, no later block size
// brings its sleep requests back.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class LargestBlockSizeModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void setBlockSize(int32_t frames) override
    {
        TempoDelayModule::setBlockSize(frames);
        if (frames > largest)
            largest = frames;
    }

    int32_t blockSize() const override
    {
        return largest > 0 ? largest : TempoDelayModule::blockSize();
    }

private:
    int32_t largest = 0;
};

} // namespace

SEP_MODULE_ENTRY(LargestBlockSizeModule)
