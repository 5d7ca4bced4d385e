// Fault for the stale-events check: at each pin update it takes the output
// sample at the update's frame as the start of a ramp, finding the frame
// from the event's time stamp and the block's first sample. It checks the
// frame against the block's end only: for an update whose time stamp the
// clock has passed, it reads before the block.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class StaleEventFrameModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        blockStart = sampleClock();
        blockOffset = offset;
        blockFrames = frames;
        TempoDelayModule::processWithEvents(offset, frames);
    }

    void handleEvent(sep::TimedEvent& event) override
    {
        sep::PinDescription description{};
        const int32_t frame = static_cast<int32_t>(event.timeStamp - blockStart);
        if (event.kind == sep::PinUpdate && frame < blockFrames &&
            describePin(DelayTimePin, &description)) {
            const float* output = *static_cast<float* const*>(description.variableAddress);
            if (output != nullptr)
                rampStart = output[blockOffset + frame];
        }
        TempoDelayModule::handleEvent(event);
    }

private:
    uint32_t blockStart = 0;
    int32_t blockOffset = 0;
    int32_t blockFrames = 0;
    volatile float rampStart = 0.0f;
};

} // namespace

SEP_MODULE_ENTRY(StaleEventFrameModule)
