#include "ConversionKernels.h"
#include "TempoDelayModule.h"

#include <cstdint>
#include <cstring>

namespace sep {

// 2^(2 - note): 4 for a whole note down to 1/16 for a sixty-fourth, made from
// its exponent rather than read from a table, as is the 1 of a value outside
// the list, so that a run reads no constant of the library.
float TempoDelayModule::noteFactorFor(int32_t quantize)
{
    const uint32_t note = static_cast<uint32_t>(quantize);
    const uint32_t exponent = note <= SixtyFourthNote ? 129u - note : 127u;
    const uint32_t bits = exponent << 23;
    float factor;
    std::memcpy(&factor, &bits, sizeof factor);
    return factor;
}

// Per sample: 60 / tempo is a beat (a quarter note) in seconds, the note
// factor makes it the chosen note, / 100 puts it on the output's scale. The
// three steps run in double precision and are rounded to float once: rounding
// each step gives a different float for many tempos (72 BPM is one). A dotted
// note is one and a half times the plain one, again rounded once from double
// (exactDelayTime in ConversionKernels.h is the rule).
//
// `tempo > 0.0f` is ordered: zero, negative and NaN tempos give +0.0 and leave
// lastDelayTime alone. A run reads each position's tempo before writing that
// position, so the host may pass one buffer for both pins. The kernel is the
// fastest this processor runs; every kernel gives the rule's bits. Buffers
// that overlap without being one buffer get the exact kernel, the only one
// that reads and writes strictly position after position.
void TempoDelayModule::convertBlock(int32_t offset, int32_t frames)
{
    noteFactor = noteFactorFor(quantize);
    if (frames <= 0)
        return;
    if (bpmBuffer == nullptr || delayTimeBuffer == nullptr)
        return; // a host that set no buffer gets nothing read or written
    const float* tempos = bpmBuffer + offset;
    float* delayTimes = delayTimeBuffer + offset;
    const uintptr_t in = reinterpret_cast<uintptr_t>(tempos);
    const uintptr_t out = reinterpret_cast<uintptr_t>(delayTimes);
    const uintptr_t bytes = static_cast<uintptr_t>(frames) * sizeof(float);
    const bool overlapping = in != out && in < out + bytes && out < in + bytes;
    const ConversionKernelFunction convert =
        overlapping ? convertExact : selectedConversionKernel().convert;
    lastDelayTime = convert(tempos, delayTimes, frames, noteFactor, dotted == 1, lastDelayTime);
}

} // namespace sep
