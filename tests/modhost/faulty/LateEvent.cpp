// Fault for the block-split check: a pin update that falls due inside a
// block is applied one sample late; one due at a block's first sample is on
// time. Rendered in blocks cut at the events it looks right.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class LateEventModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        blockStart = sampleClock();
        TempoDelayModule::processWithEvents(offset, frames);
    }

    void handleEvent(sep::TimedEvent& event) override
    {
        if (event.kind == sep::PinUpdate && (event.param1 & Delayed) == 0 &&
            sampleClock() != blockStart) {
            sep::TimedEvent later = event;
            later.timeStamp += 1;
            later.param1 |= Delayed;
            queueEvent(&later);
            return;
        }
        if (event.kind == sep::PinUpdate)
            event.param1 &= ~Delayed;
        TempoDelayModule::handleEvent(event);
    }

private:
    static constexpr int32_t Delayed = 0x40000000; // marks a status already put back once
    uint32_t blockStart = 0;
};

} // namespace

SEP_MODULE_ENTRY(LateEventModule)
