#include "TempoDelayModule.h"

namespace sep {

float TempoDelayModule::noteFactorFor(int32_t quantize)
{
    static const float factors[] = {4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f};
    const uint32_t note = static_cast<uint32_t>(quantize);
    return note <= SixtyFourthNote ? factors[note] : 1.0f;
}

// Per sample: 60 / tempo is a beat (a quarter note) in seconds, the note
// factor makes it the chosen note, / 100 puts it on the output's scale. The
// three steps run in double precision and are rounded to float once: rounding
// each step gives a different float for many tempos (72 BPM is one). A dotted
// note is one and a half times the plain one, again rounded once from double.
//
// `tempo > 0.0f` is ordered: zero, negative and NaN tempos give +0.0 and leave
// lastDelayTime alone. A run reads each position's tempo before writing that
// position, so the host may pass one buffer for both pins.
void TempoDelayModule::convertBlock(int32_t offset, int32_t frames)
{
    noteFactor = noteFactorFor(quantize);
    if (frames <= 0)
        return;
    if (bpmBuffer == nullptr || delayTimeBuffer == nullptr)
        return; // a host that set no buffer gets nothing read or written
    const float* tempos = bpmBuffer + offset;
    float* delayTimes = delayTimeBuffer + offset;
    const double factor = noteFactor;
    const bool isDotted = dotted == 1;
    float last = lastDelayTime;
    for (int32_t p = 0; p < frames; ++p) {
        const float tempo = tempos[p];
        if (tempo > 0.0f) {
            float delay = static_cast<float>(60.0 / tempo * factor / 100.0);
            if (isDotted)
                delay = static_cast<float>(static_cast<double>(delay) + delay / 2.0);
            last = delay;
            delayTimes[p] = delay;
        } else {
            delayTimes[p] = 0.0f;
        }
    }
    lastDelayTime = last;
}

} // namespace sep
