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
// The dotted step is the exact rule's own: the rounded plain value times 1.5
// in double is exact (v + v / 2 of the rule), then rounded to float.
//
// Runs of equal tempo, the common case, are found four positions at a time
// and filled with the value already computed for that tempo. Equal here means
// equal as floats: +0.0 and -0.0 both give +0.0, NaN equals nothing.
#include "ConversionKernels.h"

#include <emmintrin.h>

#include <cstdint>
#include <limits>

namespace sep {
namespace {

inline __m128 toFloats(__m128d low, __m128d high)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// The highest set bit of a nonzero four-bit lane mask.
const int8_t HighestLane[16] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};

template <bool Dotted>
float convertRun(const float* tempos, float* delayTimes, int32_t frames, double factor,
                 float lastDelayTime)
{
    const __m128d oneAndAHalf = _mm_set1_pd(1.5);
    const __m128d scale = _mm_set1_pd(60.0 * factor / 100.0);
    const __m128 zero = _mm_setzero_ps();
    float last = lastDelayTime;

    // The tempo of the last position converted, in every lane, and its delay
    // time. NaN matches no tempo, so the first four are always computed.
    __m128 runTempo = _mm_set1_ps(std::numeric_limits<float>::quiet_NaN());
    __m128 runDelay = zero;
    bool runPositive = false;

    int32_t p = 0;
    while (frames - p >= 4) {
        const __m128 tempo = _mm_loadu_ps(tempos + p);
        if (_mm_movemask_ps(_mm_cmpeq_ps(tempo, runTempo)) == 0xF) {
            do {
                _mm_storeu_ps(delayTimes + p, runDelay);
                p += 4;
            } while (frames - p >= 4
                     && _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(tempos + p), runTempo)) == 0xF);
            if (runPositive)
                last = _mm_cvtss_f32(runDelay);
            continue;
        }

        const __m128 positive = _mm_cmpgt_ps(tempo, zero);
        const int positiveLanes = _mm_movemask_ps(positive);
        const __m128d low = _mm_div_pd(scale, _mm_cvtps_pd(tempo));
        const __m128d high = _mm_div_pd(scale, _mm_cvtps_pd(_mm_movehl_ps(tempo, tempo)));
        __m128 delay = toFloats(low, high);
        if (Dotted) {
            const __m128d plainHigh = _mm_cvtps_pd(_mm_movehl_ps(delay, delay));
            delay = toFloats(_mm_mul_pd(_mm_cvtps_pd(delay), oneAndAHalf),
                             _mm_mul_pd(plainHigh, oneAndAHalf));
        }
        delay = _mm_and_ps(delay, positive);
        _mm_storeu_ps(delayTimes + p, delay);
        if (positiveLanes != 0)
            last = delayTimes[p + HighestLane[positiveLanes]];

        runTempo = _mm_shuffle_ps(tempo, tempo, _MM_SHUFFLE(3, 3, 3, 3));
        runDelay = _mm_shuffle_ps(delay, delay, _MM_SHUFFLE(3, 3, 3, 3));
        runPositive = (positiveLanes & 8) != 0;
        p += 4;
    }

    return convertRemainder(tempos + p, delayTimes + p, frames - p, factor, Dotted,
                            _mm_cvtss_f32(runTempo), _mm_cvtss_f32(runDelay), last);
}

} // namespace

float convertSse2(const float* tempos, float* delayTimes, int32_t frames, double factor,
                  bool dotted, float lastDelayTime)
{
    return dotted ? convertRun<true>(tempos, delayTimes, frames, factor, lastDelayTime)
                  : convertRun<false>(tempos, delayTimes, frames, factor, lastDelayTime);
}

} // namespace sep
