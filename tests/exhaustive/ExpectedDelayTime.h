// The conversion's rule written out plainly, for the tests to hold every
// faster path against.
#pragma once

#include <cstdint>

namespace septest {

// Note factors by "quantize" value 0 (whole note) to 6 (1/64 note).
constexpr double NoteFactors[] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625};
constexpr int32_t NoteLengths = 7;

// 60 / tempo seconds per beat, scaled to the note, / 100, in double and
// rounded to float once; dotted is one and a half times that float. A tempo
// not above 0 (NaN included) gives +0.0.
inline float expectedDelayTime(float tempo, int32_t note, bool dotted)
{
    if (!(tempo > 0.0f))
        return 0.0f;
    const double beat = 60.0 / tempo;
    float delay = static_cast<float>(beat * NoteFactors[note] / 100.0);
    if (dotted)
        delay = static_cast<float>(1.5 * static_cast<double>(delay));
    return delay;
}

} // namespace septest
