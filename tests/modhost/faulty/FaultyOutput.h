// Shared by the faulty modules that tamper with the output stream after the
// tempo module has processed a block: the buffer is the one the host
// connected to "delay time", found the way a host finds it.
#pragma once

#include "module/TempoDelayModule.h"

namespace faulty {

class OutputTamperingModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        TempoDelayModule::processWithEvents(offset, frames);
        sep::PinDescription description{};
        if (!describePin(DelayTimePin, &description))
            return;
        float* output = *static_cast<float**>(description.variableAddress);
        if (output != nullptr && frames > 0)
            tamper(output, offset, frames);
    }

    // The block's frames are [offset, offset + frames) of `output`.
    virtual void tamper(float* output, int32_t offset, int32_t frames) = 0;
};

} // namespace faulty
