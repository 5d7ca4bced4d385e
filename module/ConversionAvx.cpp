// The conversion eight tempos at a time with AVX: the steps of the SSE2
// kernel (ConversionSse2.cpp says why they give the exact rule's bits), on
// 256-bit registers. Only the functions marked with the avx target use AVX
// instructions, and convertBlock reaches them only where processorRunsAvx
// said yes, so the library still loads and runs on an SSE2-only processor.
#include "ConversionKernels.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>
#include <limits>

#define SEP_AVX __attribute__((target("avx")))

namespace sep {
namespace {

SEP_AVX inline __m256 toFloats(__m256d low, __m256d high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)),
                                _mm256_cvtpd_ps(high), 1);
}

// Lane 7 in every lane.
SEP_AVX inline __m256 lastLane(__m256 value)
{
    const __m256 inHalves = _mm256_permute_ps(value, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm256_permute2f128_ps(inHalves, inHalves, 0x11);
}

SEP_AVX inline bool allEqual(__m256 tempo, __m256 runTempo)
{
    return _mm256_movemask_ps(_mm256_cmp_ps(tempo, runTempo, _CMP_EQ_OQ)) == 0xFF;
}

// The highest set bit of a nonzero lane mask.
inline int highestLane(int mask) { return 31 - __builtin_clz(static_cast<unsigned>(mask)); }

template <bool Dotted>
SEP_AVX float convertRun(const float* tempos, float* delayTimes, int32_t frames, double factor,
                         float lastDelayTime)
{
    const __m256d oneAndAHalf = _mm256_set1_pd(1.5);
    const __m256d scale = _mm256_set1_pd(60.0 * factor / 100.0);
    const __m256 zero = _mm256_setzero_ps();
    float last = lastDelayTime;

    __m256 runTempo = _mm256_set1_ps(std::numeric_limits<float>::quiet_NaN());
    __m256 runDelay = zero;
    bool runPositive = false;

    int32_t p = 0;
    while (frames - p >= 8) {
        const __m256 tempo = _mm256_loadu_ps(tempos + p);
        if (allEqual(tempo, runTempo)) {
            do {
                _mm256_storeu_ps(delayTimes + p, runDelay);
                p += 8;
            } while (frames - p >= 8 && allEqual(_mm256_loadu_ps(tempos + p), runTempo));
            if (runPositive)
                last = _mm256_cvtss_f32(runDelay);
            continue;
        }

        const __m256 positive = _mm256_cmp_ps(tempo, zero, _CMP_GT_OQ);
        const int positiveLanes = _mm256_movemask_ps(positive);
        const __m256d low = _mm256_div_pd(scale, _mm256_cvtps_pd(_mm256_castps256_ps128(tempo)));
        const __m256d high = _mm256_div_pd(scale, _mm256_cvtps_pd(_mm256_extractf128_ps(tempo, 1)));
        __m256 delay = toFloats(low, high);
        if (Dotted) {
            const __m256d plainLow = _mm256_cvtps_pd(_mm256_castps256_ps128(delay));
            const __m256d plainHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(delay, 1));
            delay = toFloats(_mm256_mul_pd(plainLow, oneAndAHalf),
                             _mm256_mul_pd(plainHigh, oneAndAHalf));
        }
        delay = _mm256_and_ps(delay, positive);
        _mm256_storeu_ps(delayTimes + p, delay);
        if (positiveLanes != 0)
            last = delayTimes[p + highestLane(positiveLanes)];

        runTempo = lastLane(tempo);
        runDelay = lastLane(delay);
        runPositive = (positiveLanes & 0x80) != 0;
        p += 8;
    }

    return convertRemainder(tempos + p, delayTimes + p, frames - p, factor, Dotted,
                            _mm256_cvtss_f32(runTempo), _mm256_cvtss_f32(runDelay), last);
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
