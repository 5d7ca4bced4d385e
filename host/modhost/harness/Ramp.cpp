#include "harness/Ramp.h"

#include "harness/Random.h"

#include <cstdlib>

namespace modhost {

std::vector<float> rampFor(const PinFacts& pin, uint32_t length, uint32_t seed)
{
    float centre = 120.0f;
    if (pin.hasDefault) {
        char* end = nullptr;
        const float parsed = std::strtof(pin.defaultText.c_str(), &end);
        if (end != pin.defaultText.c_str() && parsed > 0.0f && parsed < 1e6f)
            centre = parsed;
    }
    std::vector<float> samples(length);
    Random random(seed);
    for (uint32_t i = 0; i < length; ++i) {
        const double phase = length > 1 ? static_cast<double>(i) / (length - 1) : 0.0;
        samples[i] = static_cast<float>(centre * (0.5 + 1.5 * phase)) +
            static_cast<float>(random.below(8)) * 0.125f;
    }
    return samples;
}

} // namespace modhost
