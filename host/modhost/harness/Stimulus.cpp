#include "harness/Stimulus.h"

#include "harness/Random.h"
#include "harness/Waveform.h"

#include "host/NumberText.h"

#include <sep/abi/Pins.h>

#include <cmath>

namespace modhost {

const char* familyName(StimulusFamily family)
{
    switch (family) {
    case StimulusFamily::Silence:
        return "silence";
    case StimulusFamily::NegativeZero:
        return "constant -0";
    case StimulusFamily::BelowZero:
        return "constant below 0";
    case StimulusFamily::Large:
        return "large constant";
    case StimulusFamily::Sine:
        return "sine";
    case StimulusFamily::Square:
        return "square";
    case StimulusFamily::Impulses:
        return "impulse train";
    case StimulusFamily::Noise:
        return "noise";
    case StimulusFamily::Ramp:
        return "ramp across the default";
    case StimulusFamily::Gated:
        break;
    }
    return "sine that streams, stops and streams again";
}

float stimulusCentre(const PinFacts& pin)
{
    float value = 0.0f;
    if (pin.hasDefault && sephost::tryParseFloat(pin.defaultText, value) && std::isfinite(value))
        return value;
    return 0.0f;
}

float stimulusScale(const PinFacts& pin)
{
    const float magnitude = std::fabs(stimulusCentre(pin));
    return magnitude > 0.0f && magnitude < 1e6f ? magnitude : 1.0f;
}

namespace {

constexpr float LargeFactor = 1e6f;

// Fills frames [from, until) of `stimulus` with `family`, its shape drawn
// from `random`.
void fillStretch(Stimulus& stimulus, StimulusFamily family, uint32_t from, uint32_t until,
    float centre, float scale, Random& random)
{
    float* samples = stimulus.samples.data();
    const uint32_t frames = until - from;
    auto status = [&](uint32_t frame, int32_t value) {
        if (stimulus.statuses.empty() || stimulus.statuses.back().status != value)
            stimulus.statuses.push_back({frame, value});
    };
    auto constant = [&](float value) {
        status(from, sep::Steady);
        for (uint32_t i = from; i < until; ++i)
            samples[i] = value;
    };
    // A period of 6 to 48 frames, not a whole number, and a phase, so that
    // the crossings fall anywhere in a block.
    auto wave = [&](Waveform::Shape shape, double shortest, double longest) {
        Waveform waveform;
        waveform.shape = shape;
        waveform.cyclesPerFrame = 1.0 / (shortest + (longest - shortest) * random.unit());
        waveform.phase = random.unit();
        waveform.amplitude = scale;
        waveform.seed = random.next();
        return waveform;
    };
    auto play = [&](const Waveform& waveform, uint32_t first, uint32_t last) {
        status(first, sep::Streaming);
        for (uint32_t i = first; i < last; ++i)
            samples[i] = waveform.at(i - from);
    };
    switch (family) {
    case StimulusFamily::Silence:
        constant(0.0f);
        break;
    case StimulusFamily::NegativeZero:
        constant(-0.0f);
        break;
    case StimulusFamily::BelowZero:
        constant(-scale);
        break;
    case StimulusFamily::Large:
        constant(scale * LargeFactor);
        break;
    case StimulusFamily::Sine:
        play(wave(Waveform::Sine, 6.0, 48.0), from, until);
        break;
    case StimulusFamily::Square:
        play(wave(Waveform::Square, 6.0, 48.0), from, until);
        break;
    case StimulusFamily::Impulses:
        play(wave(Waveform::Pulse, 4.0, 32.0), from, until);
        break;
    case StimulusFamily::Noise:
        play(wave(Waveform::Noise, 1.0, 1.0), from, until);
        break;
    case StimulusFamily::Ramp: {
        status(from, sep::Streaming);
        const double first = centre - 2.0 * scale;
        const double step = frames > 1 ? 4.0 * scale / (frames - 1) : 0.0;
        for (uint32_t i = from; i < until; ++i)
            samples[i] = static_cast<float>(first + step * (i - from));
        break;
    }
    case StimulusFamily::Gated: {
        const Waveform sine = wave(Waveform::Sine, 6.0, 24.0);
        const uint32_t stop = from + frames / 3;
        const uint32_t restart = from + 2 * frames / 3;
        play(sine, from, stop);
        if (stop < restart) {
            status(stop, sep::Steady);
            const float held = stop > from ? samples[stop - 1] : 0.0f;
            for (uint32_t i = stop; i < restart; ++i)
                samples[i] = held;
        }
        play(sine, restart, until);
        break;
    }
    }
}

} // namespace

Stimulus stimulusFor(const PinFacts& pin, uint32_t length, uint32_t seed, FamilySet families)
{
    Random random(seed);
    std::vector<StimulusFamily> order;
    for (uint32_t i = 0; i < StimulusFamilyCount; ++i) {
        if ((families & (1u << i)) != 0)
            order.push_back(static_cast<StimulusFamily>(i));
    }
    // Shuffled, so that every seed puts other families side by side.
    for (size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[random.below(static_cast<uint32_t>(i))]);
    if (order.size() > length)
        order.resize(length);
    Stimulus stimulus;
    stimulus.samples.assign(length, 0.0f);
    const float centre = stimulusCentre(pin);
    const float scale = stimulusScale(pin);
    const uint32_t count = static_cast<uint32_t>(order.size());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t from = length / count * i;
        const uint32_t until = i + 1 == count ? length : length / count * (i + 1);
        stimulus.stretches.push_back({from, until, order[i]});
        fillStretch(stimulus, order[i], from, until, centre, scale, random);
    }
    return stimulus;
}

Stimulus familyStimulus(const PinFacts& pin, StimulusFamily family, uint32_t length, uint32_t seed)
{
    return stimulusFor(pin, length, seed, familyBit(family));
}

std::string Stimulus::describeAt(uint32_t frame) const
{
    for (const Stretch& stretch : stretches) {
        if (frame >= stretch.from && frame < stretch.until)
            return std::string(familyName(stretch.family)) + ", frames " +
                std::to_string(stretch.from) + ".." + std::to_string(stretch.until);
    }
    return "no stimulus";
}

} // namespace modhost
