// Shared by the faulty modules that tamper with the output stream: the
// buffer the host connected to "delay time", found the way a host finds it.
#pragma once

#include "module/TempoDelayModule.h"

namespace faulty {

inline float* outputBuffer(sep::TempoDelayModule& module)
{
    sep::PinDescription description{};
    if (!module.describePin(sep::TempoDelayModule::DelayTimePin, &description))
        return nullptr;
    return *static_cast<float**>(description.variableAddress);
}

} // namespace faulty
