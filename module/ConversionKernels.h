// The tempo-to-delay conversion of one run, in interchangeable kernels: the
// exact rule sample by sample, and vector kernels that give the same bits for
// every input. convertBlock picks the fastest kernel this processor runs; the
// table lets a test or a benchmark run each one.
#pragma once

#include <cstdint>

namespace sep {

// The delay time of one tempo above 0.0, the rule every kernel must match bit
// for bit: 60 / tempo seconds per beat, times the note factor (a power of two
// from 4 to 1/16, so the product is exact), / 100 for the output's scale, all
// in double precision and rounded to float once. A dotted note is one and a
// half times the rounded plain one, rounded again. Callers test `tempo > 0.0f`
// themselves: zero, negative and NaN tempos give +0.0 without this rule.
inline float exactDelayTime(float tempo, double factor, bool dotted)
{
    float delay = static_cast<float>(60.0 / tempo * factor / 100.0);
    if (dotted)
        delay = static_cast<float>(static_cast<double>(delay) + delay / 2.0);
    return delay;
}

// The positions a vector kernel leaves after its last whole register (fewer
// than its width), one at a time. `runTempo` is the tempo of the position
// just before them (NaN when there is none) and `runDelay` its delay time,
// reused while it repeats; answers the last delay time as the kernels do.
inline float convertRemainder(const float* tempos, float* delayTimes, int32_t frames, double factor,
    bool dotted, float runTempo, float runDelay, float lastDelayTime)
{
    float last = lastDelayTime;
    for (int32_t p = 0; p < frames; ++p) {
        const float tempo = tempos[p];
        if (tempo > 0.0f) {
            last = tempo == runTempo ? runDelay : exactDelayTime(tempo, factor, dotted);
            delayTimes[p] = last;
        } else {
            delayTimes[p] = 0.0f;
        }
    }
    return last;
}

// For the vector kernels: the last register of positions they computed that
// had a tempo above 0, and which of its lanes had one. The outputs stay where
// they were written, so the last delay time is read back once, at the end. A
// register copied from an equal one ends in the same value and is not noted.
class LastPositiveTempo {
public:
    void note(int32_t position, int positiveLanes)
    {
        if (positiveLanes != 0) {
            at = position;
            lanes = positiveLanes;
        }
    }
    float delayTime(const float* delayTimes, float otherwise) const
    {
        return found() ? delayTimes[at + highestLane()] : otherwise;
    }

    // For a kernel that notes only some of its registers and finds the
    // others' last delay time itself.
    bool found() const { return at >= 0; }
    int32_t registerAt() const { return at; }
    int highestLane() const { return 31 - __builtin_clz(static_cast<unsigned>(lanes)); }

private:
    int32_t at = -1;
    int lanes = 0; // a bit per lane, lane 0 lowest
};

// Converts frames tempos into frames delay times, position by position, and
// answers the delay time of the last position whose tempo is above 0.0, or
// `lastDelayTime` when there is none. `factor` is the note factor, `dotted`
// whether the note is dotted. `delayTimes` may be `tempos` itself (each
// position is read before it is written) but must not overlap it otherwise.
// frames >= 0; no allocation, no call out of the module.
using ConversionKernelFunction = float (*)(const float* tempos, float* delayTimes, int32_t frames,
    double factor, bool dotted, float lastDelayTime);

struct ConversionKernel {
    const char* name; // "exact", "sse2", "avx", "avx2"
    ConversionKernelFunction convert;
    bool (*supported)(); // whether this processor and its system run the kernel
};

// Every kernel of the build, the exact rule first and the fastest last.
struct ConversionKernelList {
    const ConversionKernel* first;
    int32_t count;
    const ConversionKernel* begin() const { return first; }
    const ConversionKernel* end() const { return first + count; }
};
ConversionKernelList conversionKernels();

// The last supported kernel of the list, chosen once when the library loads,
// before the host can create an instance, and only read afterwards: every run
// reads it, with no call and no guard in front of it.
extern const ConversionKernel* const selectedKernel;
inline const ConversionKernel& selectedConversionKernel() { return *selectedKernel; }

// The kernels themselves, for the table.
float convertExact(const float* tempos, float* delayTimes, int32_t frames, double factor,
    bool dotted, float lastDelayTime);
float convertSse2(const float* tempos, float* delayTimes, int32_t frames, double factor,
    bool dotted, float lastDelayTime);
float convertAvx(const float* tempos, float* delayTimes, int32_t frames, double factor, bool dotted,
    float lastDelayTime);
float convertAvx2(const float* tempos, float* delayTimes, int32_t frames, double factor,
    bool dotted, float lastDelayTime);
bool processorRunsAvx();
bool processorRunsAvx2();

} // namespace sep
