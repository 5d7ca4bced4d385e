// The tempo module's pin numbering and the values of its lists, on
// their own: the module takes them from here, and so does a host-side program
// that drives it, without the framework's headers.
#pragma once

#include <cstdint>

namespace sep {

struct TempoDelayPins {
    // The pin table's numbering, fixed by the order of the module's PinRows.
    enum PinIndex : int32_t {
        BpmPin = 0, // input stream of tempos
        QuantizePin = 1, // input list: note length
        DottedPin = 2, // input list: NO / YES
        DelayTimePin = 3, // output stream of delay times
        DescribedPins = 4,
    };

    // Note lengths, as the values of the "quantize" list.
    enum NoteLength : uint32_t {
        WholeNote = 0,
        HalfNote = 1,
        QuarterNote = 2,
        EighthNote = 3,
        SixteenthNote = 4,
        ThirtySecondNote = 5,
        SixtyFourthNote = 6,
    };

    // The "dotted" list's values.
    enum DottedChoice : uint32_t {
        NotDotted = 0,
        DottedNote = 1,
    };
};

} // namespace sep
