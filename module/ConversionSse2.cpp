// The conversion four tempos at a time with SSE2, bit for bit the exact rule.
//
// One division instead of two. The exact rule rounds 60 / t to double, scales
// it by the note factor (exact: a power of two), rounds the division by 100
// to double again, then rounds that to float. Here (60 * factor / 100), a
// constant of the call, is divided by t with one rounding to double, then
// rounded to float. The two doubles differ by a few double ulps at most, so
// they could round to different floats only where a float rounding boundary
// lay between them. The exhaustive sweep shows that it never does: for all
// 2^32 tempos of every note length, dotted or not, this kernel gives the
// exact rule's bits, infinite, subnormal and overflowing results included, so
// no lane needs a check or the exact rule. (Rounding to nearest, the default
// floating-point mode, which the exact rule assumes as well.)
//
// The dotted step: the rule rounds v + v / 2 of the rounded plain value v,
// which is 1.5 v exactly in double, to float. A float multiplication by 1.5
// rounds the same exact product once, so it gives the same float.
//
// The constant is written 0.6 * factor: the same double as 60 * factor / 100
// (the factor is a power of two, so the product is exact), without a
// division at run time that would raise "inexact" on every call. Lanes whose
// tempo is not above 0 divide by infinity, which gives +0.0 exactly: no
// division by zero or by NaN, no inexact conversion. So a host that unmasks
// floating-point exceptions sees none that the exact rule would not raise,
// and a block without a positive finite tempo raises none at all.
//
// Runs of equal tempo, the common case: four tempos equal to the four before
// give the four delay times before, so such a run costs a comparison and a
// store per register (one comparison for two registers while the run
// lasts). Equal means equal as floats: +0.0 and -0.0 both give +0.0, and NaN
// equals nothing.
#include "ConversionKernels.h"

#include <emmintrin.h>

#include <cstdint>
#include <limits>

namespace sep {
namespace {

inline float lane3(__m128 value)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(value, value, _MM_SHUFFLE(3, 3, 3, 3)));
}

template <bool Dotted>
float convertRun(
    const float* tempos, float* delayTimes, int32_t frames, double factor, float lastDelayTime)
{
    const __m128d scale = _mm_set1_pd(0.6 * factor);
    const __m128 oneAndAHalf = _mm_set1_ps(1.5f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());

    // The last four tempos converted and their delay times. NaN equals no
    // tempo, so the first four are always computed.
    __m128 earlierTempos = _mm_set1_ps(std::numeric_limits<float>::quiet_NaN());
    __m128 earlierDelays = zero;
    LastPositiveTempo lastPositive;

    int32_t p = 0;
    for (; frames - p >= 4; p += 4) {
        const __m128 tempo = _mm_loadu_ps(tempos + p);
        if (_mm_movemask_ps(_mm_cmpeq_ps(tempo, earlierTempos)) == 0xF) {
            _mm_storeu_ps(delayTimes + p, earlierDelays);
            // While the run goes on, two registers at a time.
            while (frames - p >= 12) {
                const __m128 same =
                    _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(tempos + p + 4), earlierTempos),
                        _mm_cmpeq_ps(_mm_loadu_ps(tempos + p + 8), earlierTempos));
                if (_mm_movemask_ps(same) != 0xF)
                    break;
                _mm_storeu_ps(delayTimes + p + 4, earlierDelays);
                _mm_storeu_ps(delayTimes + p + 8, earlierDelays);
                p += 8;
            }
            continue;
        }
        const __m128 positive = _mm_cmpgt_ps(tempo, zero);
        const __m128 divisor =
            _mm_or_ps(_mm_and_ps(positive, tempo), _mm_andnot_ps(positive, infinity));
        const __m128d low = _mm_div_pd(scale, _mm_cvtps_pd(divisor));
        const __m128d high = _mm_div_pd(scale, _mm_cvtps_pd(_mm_movehl_ps(divisor, divisor)));
        __m128 delay = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        if (Dotted)
            delay = _mm_mul_ps(delay, oneAndAHalf);
        _mm_storeu_ps(delayTimes + p, delay);
        lastPositive.note(p, _mm_movemask_ps(positive));
        earlierTempos = tempo;
        earlierDelays = delay;
    }

    const float last = lastPositive.delayTime(delayTimes, lastDelayTime);
    return convertRemainder(tempos + p, delayTimes + p, frames - p, factor, Dotted,
        lane3(earlierTempos), lane3(earlierDelays), last);
}

} // namespace

float convertSse2(const float* tempos, float* delayTimes, int32_t frames, double factor,
    bool dotted, float lastDelayTime)
{
    return dotted ? convertRun<true>(tempos, delayTimes, frames, factor, lastDelayTime)
                  : convertRun<false>(tempos, delayTimes, frames, factor, lastDelayTime);
}

} // namespace sep
