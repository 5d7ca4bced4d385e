// The conversion's rule written out plainly, for the tests to hold the module
// and every faster path against.
#pragma once

#include <cstdint>

namespace septest {

// Note factors by "quantize" value 0 (whole note) to 6 (1/64 note): the
// note's length in quarter notes.
constexpr double NoteFactors[] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625};
constexpr int32_t NoteLengths = 7;

// One tempo sample's delay time, with "quantize" and "dotted" as the
// module's words hold them: 60 / tempo seconds per beat, times the note's
// factor, / 100, in double and rounded to float once; dotted is one and a
// half times that float, rounded again. A quantize beyond the list (read
// unsigned) counts as a quarter note; only a dotted word of exactly 1 dots
// the note. A tempo not above 0 (NaN included) gives +0.0.
inline float expectedDelayTime(float tempo, uint32_t quantize, uint32_t dotted)
{
    if (!(tempo > 0.0f))
        return 0.0f;
    const double factor =
        quantize < static_cast<uint32_t>(NoteLengths) ? NoteFactors[quantize] : 1.0;
    float delay = static_cast<float>(60.0 / tempo * factor / 100.0);
    if (dotted == 1)
        delay = static_cast<float>(1.5 * static_cast<double>(delay));
    return delay;
}

} // namespace septest
