// The stream inputs of the checks that compare two runs, drawn from a seed.
// A ramp near a pin's default, which is all the checks once fed, never
// crosses zero, so a module whose output moves only at a trigger, a sign
// change or a restart looked the same in both runs whatever it did wrong.
// A stimulus goes through families of signals in turn instead, each for a
// stretch of the session: silence and constants at -0, below 0 and large;
// sines, squares and impulse trains around 0; noise; a ramp across the
// default; and a sine that streams, stops and streams again. The pin's
// status follows: Streaming where the signal moves, Steady where it holds.
//
// Levels scale with the pin: its default text's magnitude when that is a
// number other than 0, else 1. The same seed gives the same samples, bit for
// bit, on every target.
#pragma once

#include "harness/ModuleFacts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

enum class StimulusFamily : uint8_t {
    Silence, // 0
    NegativeZero, // -0: at 0, its sign bit set
    BelowZero, // minus the pin's scale
    Large, // a million times the scale
    Sine, // around 0, crossing it twice a cycle
    Square, // around 0
    Impulses, // one-frame impulses of the scale on silence
    Noise, // uniform within the scale around 0
    Ramp, // from the default less twice the scale to the default plus twice it
    Gated, // a sine that streams, stops (holding its last value) and streams again
};
constexpr uint32_t StimulusFamilyCount = 10;

// "silence", "constant -0", "constant below 0", "large constant", "sine",
// "square", "impulse train", "noise", "ramp across the default",
// "sine that streams, stops and streams again"
const char* familyName(StimulusFamily family);

// A set of families, one bit each.
using FamilySet = uint32_t;
constexpr FamilySet familyBit(StimulusFamily family) { return 1u << static_cast<unsigned>(family); }
constexpr FamilySet AllFamilies = (1u << StimulusFamilyCount) - 1;
// The constants, which a Steady pin may hold, and the signals that move.
constexpr FamilySet SteadyFamilies = familyBit(StimulusFamily::Silence) |
    familyBit(StimulusFamily::NegativeZero) | familyBit(StimulusFamily::BelowZero) |
    familyBit(StimulusFamily::Large);
constexpr FamilySet MovingFamilies = AllFamilies & ~SteadyFamilies;

struct Stimulus {
    // One family's stretch of frames [from, until).
    struct Stretch {
        uint32_t from;
        uint32_t until;
        StimulusFamily family;
    };
    // The pin's status from `frame` on, as a host that knows its signal says.
    struct StatusChange {
        uint32_t frame;
        int32_t status; // sep::PinStatus
    };

    std::vector<float> samples;
    std::vector<Stretch> stretches; // in order, covering every frame
    std::vector<StatusChange> statuses; // in frame order; the first at frame 0

    // "sine, frames 120..160": the family a frame belongs to.
    std::string describeAt(uint32_t frame) const;
};

// `length` frames of every family of `families` in turn, in an order and
// with periods, phases and noise drawn from `seed`; each family gets an
// equal stretch (the last one the rest).
Stimulus stimulusFor(
    const PinFacts& pin, uint32_t length, uint32_t seed, FamilySet families = AllFamilies);

// `length` frames of one family.
Stimulus familyStimulus(const PinFacts& pin, StimulusFamily family, uint32_t length, uint32_t seed);

// The magnitude a pin's signals swing by, and the default they centre on.
float stimulusScale(const PinFacts& pin);
float stimulusCentre(const PinFacts& pin);

} // namespace modhost
