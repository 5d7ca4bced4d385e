// Shared by the faulty modules that reach the stream buffers themselves, and
// by those that tamper with the output stream after the tempo module has
// processed a block: the buffer is the one the host connected to "delay
// time".
#pragma once

#include "module/TempoDelayModule.h"

namespace faulty {

// The variable a stream pin's buffer address is written into, found the way
// a host finds it; null when the module does not describe the pin.
inline float** streamVariable(sep::ModuleBase& module, int32_t pin)
{
    sep::PinDescription description{};
    if (!module.describePin(pin, &description))
        return nullptr;
    return static_cast<float**>(description.variableAddress);
}

class OutputTamperingModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        TempoDelayModule::processWithEvents(offset, frames);
        float** variable = streamVariable(*this, DelayTimePin);
        if (variable == nullptr)
            return;
        float* output = *variable;
        if (output != nullptr && frames > 0)
            tamper(output, offset, frames);
    }

    // The block's frames are [offset, offset + frames) of `output`.
    virtual void tamper(float* output, int32_t offset, int32_t frames) = 0;
};

} // namespace faulty
