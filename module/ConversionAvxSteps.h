// Steps shared by the kernels on 256-bit registers (ConversionAvx.cpp and
// ConversionAvx2.cpp). Every function here is forced inline into its caller,
// so that no copy of its own, callable from code the processor check did not
// guard, stands in the library; the wide-instruction check of the built
// library holds that.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define SEP_AVX_STEP __attribute__((target("avx"), always_inline)) inline

namespace sep {
namespace avx {

SEP_AVX_STEP float lane7(__m256 value)
{
    const __m128 high = _mm256_extractf128_ps(value, 1);
    return _mm_cvtss_f32(_mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 3, 3)));
}

SEP_AVX_STEP bool allEqual(__m256 tempo, __m256 earlier)
{
    return _mm256_movemask_ps(_mm256_cmp_ps(tempo, earlier, _CMP_EQ_OQ)) == 0xFF;
}

// The lanes of the eight tempos at `tempos` that equal `earlier`'s.
SEP_AVX_STEP __m256 equalAt(const float* tempos, __m256 earlier)
{
    return _mm256_cmp_ps(_mm256_loadu_ps(tempos), earlier, _CMP_EQ_OQ);
}

// A run of equal tempo: the register at p equals `earlierTempos` and gets
// `earlierDelays`, and so does each following one while the run lasts (one
// comparison for four registers, then one at a time). Answers the position
// of the last register written, which the caller's loop steps past.
SEP_AVX_STEP int32_t copyRun(const float* tempos, float* delayTimes, int32_t frames, int32_t p,
    __m256 earlierTempos, __m256 earlierDelays)
{
    _mm256_storeu_ps(delayTimes + p, earlierDelays);
    while (frames - p >= 40) {
        const __m256 nextTwo = _mm256_and_ps(
            equalAt(tempos + p + 8, earlierTempos), equalAt(tempos + p + 16, earlierTempos));
        const __m256 twoAfter = _mm256_and_ps(
            equalAt(tempos + p + 24, earlierTempos), equalAt(tempos + p + 32, earlierTempos));
        const __m256 same = _mm256_and_ps(nextTwo, twoAfter);
        if (_mm256_movemask_ps(same) != 0xFF)
            break;
        _mm256_storeu_ps(delayTimes + p + 8, earlierDelays);
        _mm256_storeu_ps(delayTimes + p + 16, earlierDelays);
        _mm256_storeu_ps(delayTimes + p + 24, earlierDelays);
        _mm256_storeu_ps(delayTimes + p + 32, earlierDelays);
        p += 32;
    }
    while (frames - p >= 16 && allEqual(_mm256_loadu_ps(tempos + p + 8), earlierTempos)) {
        _mm256_storeu_ps(delayTimes + p + 8, earlierDelays);
        p += 8;
    }
    return p;
}

// `scale` / tempo in double, rounded to float: the plain delay times of the
// lanes set in `positive`, +0.0 in the others. Those others divide by
// infinity: 0 exactly, so they raise no floating-point exception, not even
// "inexact" (ConversionSse2.cpp says why the result is the rule's).
SEP_AVX_STEP __m256 quotientInDouble(__m256d scale, __m256 tempo, __m256 positive)
{
    const __m256 infinity = _mm256_castsi256_ps(_mm256_set1_epi32(0x7F800000));
    const __m256 divisor =
        _mm256_or_ps(_mm256_and_ps(positive, tempo), _mm256_andnot_ps(positive, infinity));
    const __m256d low = _mm256_div_pd(scale, _mm256_cvtps_pd(_mm256_castps256_ps128(divisor)));
    const __m256d high = _mm256_div_pd(scale, _mm256_cvtps_pd(_mm256_extractf128_ps(divisor, 1)));
    return _mm256_insertf128_ps(
        _mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}

} // namespace avx
} // namespace sep
