// The conversion eight tempos at a time with AVX: the steps of the SSE2
// kernel (ConversionSse2.cpp says why they give the exact rule's bits), on
// 256-bit registers. Only the functions marked with the avx target use AVX
// instructions, and convertBlock reaches them only where processorRunsAvx
// said yes, so the library still loads and runs on an SSE2-only processor.
#include "ConversionAvxSteps.h"
#include "ConversionKernels.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>
#include <limits>

#define SEP_AVX __attribute__((target("avx")))

namespace sep {
namespace {

template <bool Dotted>
SEP_AVX float convertRun(
    const float* tempos, float* delayTimes, int32_t frames, double factor, float lastDelayTime)
{
    const __m256d scale = _mm256_set1_pd(0.6 * factor); // ConversionSse2.cpp says why 0.6
    const __m256 oneAndAHalf = _mm256_set1_ps(1.5f);
    const __m256 zero = _mm256_setzero_ps();

    // The last eight tempos converted and their delay times. NaN equals no
    // tempo, so the first eight are always computed.
    __m256 earlierTempos = _mm256_set1_ps(std::numeric_limits<float>::quiet_NaN());
    __m256 earlierDelays = zero;
    LastPositiveTempo lastPositive;

    int32_t p = 0;
    for (; frames - p >= 8; p += 8) {
        const __m256 tempo = _mm256_loadu_ps(tempos + p);
        if (avx::allEqual(tempo, earlierTempos)) {
            p = avx::copyRun(tempos, delayTimes, frames, p, earlierTempos, earlierDelays);
            continue;
        }
        const __m256 positive = _mm256_cmp_ps(tempo, zero, _CMP_GT_OQ);
        __m256 delay = avx::quotientInDouble(scale, tempo, positive);
        if (Dotted)
            delay = _mm256_mul_ps(delay, oneAndAHalf);
        _mm256_storeu_ps(delayTimes + p, delay);
        lastPositive.note(p, _mm256_movemask_ps(positive));
        earlierTempos = tempo;
        earlierDelays = delay;
    }

    const float last = lastPositive.delayTime(delayTimes, lastDelayTime);
    return convertRemainder(tempos + p, delayTimes + p, frames - p, factor, Dotted,
        avx::lane7(earlierTempos), avx::lane7(earlierDelays), last);
}

} // namespace

SEP_AVX float convertAvx(const float* tempos, float* delayTimes, int32_t frames, double factor,
    bool dotted, float lastDelayTime)
{
    return dotted ? convertRun<true>(tempos, delayTimes, frames, factor, lastDelayTime)
                  : convertRun<false>(tempos, delayTimes, frames, factor, lastDelayTime);
}

// The processor must have AVX and the system must save the 256-bit registers
// on a task switch (XCR0 bits 1 and 2), or the first AVX instruction faults.
bool processorRunsAvx()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
        return false;
    uint32_t enabledLow = 0;
    uint32_t enabledHigh = 0;
    // xgetbv, spelled as bytes: its mnemonic needs the xsave target.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(enabledLow), "=d"(enabledHigh) : "c"(0));
    return (enabledLow & 0x6) == 0x6;
}

} // namespace sep
