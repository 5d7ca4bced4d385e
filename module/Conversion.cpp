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

namespace {

// A list input's 32-bit word, read as its two halves. An update stores only
// the low half, just before the run that follows it: a load of the whole
// word would wait for that 16-bit store to leave the store buffer, while a
// load of each half is served at once.
struct WordHalves {
    uint16_t low;
    uint16_t high;
};

WordHalves halvesOf(const int32_t& word)
{
    WordHalves halves;
    const char* bytes = reinterpret_cast<const char*>(&word);
    std::memcpy(&halves.low, bytes, sizeof halves.low);
    std::memcpy(&halves.high, bytes + sizeof halves.low, sizeof halves.high);
    return halves;
}

} // namespace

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
    // Only a word outside the list has a high half, and only then is the
    // whole word read.
    const WordHalves note = halvesOf(quantize);
    noteFactor = noteFactorFor(note.high == 0 ? note.low : quantize);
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
    const WordHalves dottedNote = halvesOf(dotted);
    const bool isDotted = dottedNote.low == 1 && dottedNote.high == 0;
    lastDelayTime = convert(tempos, delayTimes, frames, noteFactor, isDotted, lastDelayTime);
}

} // namespace sep
