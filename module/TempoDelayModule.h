// Turns a tempo stream (beats per minute) into a delay-time stream for a
// chosen note length, dotted or not; reports the combined activity of its
// inputs as its output's status and asks the host to let it sleep when the
// inputs have been quiet for a block.
#pragma once

#include "module/TempoDelayPins.h"
#include <sep/ModuleBase.h>

#include <cstdint>

namespace sep {

// Its pin numbers and note lengths (TempoDelayPins) are names of its own scope.
class TempoDelayModule : public ModuleBase, public TempoDelayPins {
public:
    explicit TempoDelayModule(HostCallback callback);

    void onPinChange(Pin& pin) override;
    ~TempoDelayModule() override;
    void open() override;

    // The working routine: every frame of the run converted.
    SEP_LOCAL void convertBlock(int32_t offset, int32_t frames);
    // The quiet inputs' routine: converts, counts the frames down from one
    // block size, and asks to sleep once the count is spent and nothing is queued.
    void convertAndCountDown(int32_t offset, int32_t frames);

    // Multiplier of a quarter note's length for a "quantize" value; values
    // outside the list (compared unsigned) count as a quarter note.
    SEP_LOCAL static float noteFactorFor(int32_t quantize);

private:
    // The module's texts and its four pins, one row per PinIndex; the base's
    // describeModule and describePin answer from them.
    static const ModuleInfo Texts;
    static const PinRow PinRows[DescribedPins];

    // Holds the fields below in the order the test fixture reads them.
    static void assertFieldOrder();

    // open gives the list inputs and the conversion's state their starting
    // values and the host writes the buffer addresses; until then everything
    // is zero, so that a host processing before either gets silence rather
    // than a read through an unset address.
    //
    // The test fixture (tests/support/TempoInstance.h, TempoFieldWord) reads
    // these fields in this order, one 32-bit word each from bpmBuffer on,
    // finding them from the pins' variable addresses: a field added, moved or
    // widened here is one to add, move or widen there (assertFieldOrder fails
    // the build until it is).
    const float* bpmBuffer = nullptr; // host's tempo samples for the block; pin 0's variable
    float* delayTimeBuffer = nullptr; // host's buffer for the delay times; pin 3's variable
    int32_t sleepCountdown = 0; // frames still to run before the sleep request; saturates
    int32_t quantize = 0; // NoteLength; a pin update writes its low 16 bits
    int32_t dotted = 0; // 1 dotted, 0 not; a pin update writes its low 16 bits
    float lastDelayTime = 0.0f; // delay time of the last sample converted with a tempo above 0
    float noteFactor = 0.0f; // the factor the last convertBlock chose from quantize
};

} // namespace sep
