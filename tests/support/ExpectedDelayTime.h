// The conversion's rule written out plainly, for the tests to hold the module
// and every faster path against.
#pragma once

#include <cstdint>

namespace septest {

// Note factors by "quantize" value 0 (whole note) to 6 (1/64 note): the
// note's length in quarter notes.
constexpr double NoteFactors[] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625};
constexpr int32_t NoteLengths = 7;

// The rule's steps, which expectedDelayTime below strings together. The
// exhaustive sweep takes them one by one so that the steps every note length
// shares are computed once per tempo; the arithmetic stays the same.

// 60 / tempo: the seconds of one beat, in double.
inline double secondsPerBeat(float tempo) { return 60.0 / tempo; }

// The note's delay time from the seconds of one beat: times the note's factor,
// / 100, rounded to float once. A quantize beyond the list (read unsigned)
// counts as a quarter note.
inline float undottedDelayTime(double beatSeconds, uint32_t quantize)
{
    const double factor =
        quantize < static_cast<uint32_t>(NoteLengths) ? NoteFactors[quantize] : 1.0;
    return static_cast<float>(beatSeconds * factor / 100.0);
}

// A dotted note: one and a half times the undotted float, rounded again.
inline float dottedDelayTime(float undotted)
{
    return static_cast<float>(1.5 * static_cast<double>(undotted));
}

// One tempo sample's delay time, with "quantize" and "dotted" as the
// module's words hold them: 60 / tempo seconds per beat, times the note's
// factor, / 100, in double and rounded to float once; dotted is one and a
// half times that float, rounded again. Only a dotted word of exactly 1 dots
// the note. A tempo not above 0 (NaN included) gives +0.0.
inline float expectedDelayTime(float tempo, uint32_t quantize, uint32_t dotted)
{
    if (!(tempo > 0.0f))
        return 0.0f;
    const float delay = undottedDelayTime(secondsPerBeat(tempo), quantize);
    return dotted == 1 ? dottedDelayTime(delay) : delay;
}

} // namespace septest
