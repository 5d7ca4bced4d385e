// The periodic and noisy shapes a stream input may take: sine, square,
// pulse train and white noise around an offset. `render` and `record` take
// them by hand (--set PIN=sine:FREQ:AMP[:OFFSET] and the like), and the
// validator's stimuli (Stimulus.h) are made of them.
//
// Any frame is computed on its own, so that a render of any length feeds it
// block by block, and with the same bits on every target: double precision
// on SSE2, a sine of our own rather than the C library's (whose last bit
// differs between C libraries), rounded to a float only at the end.
#pragma once

#include <cstdint>
#include <string>

namespace modhost {

struct Waveform {
    enum Shape : uint8_t {
        Sine, // offset + amplitude * sin(2 pi phase): starts at the offset, rising
        Square, // offset + amplitude for the first half of each cycle, offset - amplitude after
        Pulse, // offset + amplitude on the first frame of each cycle, offset on the others
        Noise, // offset + amplitude * u, u uniform in [-1, 1), drawn from seed and frame
    };
    Shape shape = Sine;
    double cyclesPerFrame = 0.0; // frequency / sample rate; Noise ignores it
    double amplitude = 0.0;
    double offset = 0.0;
    double phase = 0.0; // cycles at frame 0, in [0, 1)
    uint32_t seed = 1; // Noise: which noise

    float at(uint64_t frame) const;
};

// "sine", "square", "pulse", "noise"
const char* shapeName(Waveform::Shape shape);

// sin(2 pi x), from a polynomial: the same bits on every target, and exactly
// 0 at every multiple of one half.
double sineOfCycles(double x);

} // namespace modhost
