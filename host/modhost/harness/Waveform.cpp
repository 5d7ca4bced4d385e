#include "harness/Waveform.h"

#include "harness/Random.h"

#include <cmath>

namespace modhost {

double sineOfCycles(double x)
{
    double cycle = x - std::floor(x); // [0, 1)
    // Folded into [-1/4, 1/4], where the series converges fast: sin(2 pi c)
    // is sin(2 pi (1/2 - c)) and sin(2 pi (c - 1)).
    if (cycle > 0.75)
        cycle -= 1.0;
    else if (cycle > 0.25)
        cycle = 0.5 - cycle;
    const double t = 6.283185307179586 * cycle; // [-pi/2, pi/2]
    const double t2 = t * t;
    // Taylor terms to t^17 / 17!: off by less than 1e-13 over the range, far
    // below a float's last bit.
    double sum = 0.0;
    double term = t;
    for (int n = 1; n <= 17; n += 2) {
        sum += term;
        term *= -t2 / ((n + 1) * (n + 2));
    }
    return sum;
}

float Waveform::at(uint64_t frame) const
{
    const double cycles = phase + static_cast<double>(frame) * cyclesPerFrame;
    double value = 0.0;
    switch (shape) {
    case Sine:
        value = sineOfCycles(cycles);
        break;
    case Square:
        value = cycles - std::floor(cycles) < 0.5 ? 1.0 : -1.0;
        break;
    case Pulse: {
        // A cycle starts on this frame when the count of whole cycles moved
        // on since the frame before.
        const double before = cycles - cyclesPerFrame;
        value = std::floor(cycles) > std::floor(before) ? 1.0 : 0.0;
        break;
    }
    case Noise:
        value = static_cast<double>(mixBits((static_cast<uint64_t>(seed) << 40) ^ frame) >> 8) /
                8388608.0 -
            1.0;
        break;
    }
    return static_cast<float>(offset + amplitude * value);
}

const char* shapeName(Waveform::Shape shape)
{
    switch (shape) {
    case Waveform::Sine:
        return "sine";
    case Waveform::Square:
        return "square";
    case Waveform::Pulse:
        return "pulse";
    default:
        return "noise";
    }
}

} // namespace modhost
