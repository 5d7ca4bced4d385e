// The conversion eight tempos at a time in single precision, with AVX2 and
// fused multiply-add, bit for bit the exact rule.
//
// The other kernels divide the double s = 0.6 x factor (60 x factor / 100)
// by each tempo in double precision, four lanes per division. Here the
// division is in float, eight lanes at once, and corrected:
// - s is split into the float C nearest to it and the rest, s - C; K is
//   1 / C in float;
// - q = C / t, rounded to float. Since q is correctly rounded, the residual
//   C - q t is a float, and one fused multiply-add gives it exactly;
// - adding the rest of s makes it (nearly) s - q t, and s / t = q + (s - q t)
//   / t = q + (s - q t) q / C nearly, so q + (residual + rest) x (q x K), in
//   one more fused multiply-add, rounds the corrected quotient to float once.
//   (The sweep tells such variants apart: residual x K + rest x K in one
//   fused step, for one, misses the rule's float for some tempos.)
// No bound on paper shows that this rounds to the rule's float for every
// tempo: the hardest tempos come within about 2^-48 (relative) of a rounding
// midpoint, and the error of the steps is only bounded by about 2^-45.5. The
// exhaustive sweep is the proof, as for the other kernels: for all 2^32
// tempos of every note length, dotted or not, this kernel gives the rule's
// bits. So this file is compiled with floating-point contraction off: the
// compiler may fuse no other multiplication and addition, and the code the
// sweep proved is the code written here.
//
// The steps stay exact and every intermediate a normal float for tempos from
// 2^-64 to 2^64 (and some way beyond). That range spans 2^30 bit patterns, so
// a register lies in it exactly when its bits less those of 2^-64 have the
// two top bits clear. A register wholly in the range takes the steps as they
// are. In any other register each tempo's bits are first clamped (integer min
// and max) into the range: where the clamp changed only tempos not above 0
// (zero, negative, -NaN), those lanes divide +0.0 by their clamped tempo, and
// a register whose clamp changed a positive tempo (+NaN and +infinity
// included) takes the steps of the other kernels (double division) instead.
// However its register is routed, a tempo of the range meets the same
// operations on the same values. The range starts and ends on a multiple of
// eight bit patterns, so that the sweep's registers, eight consecutive bit
// patterns each, never mix the two paths: every tempo of the range is proven
// on this path and every other one on the double path.
//
// Lanes not above 0 divide +0.0 by a tempo of the range, so every step gives
// +0.0 exactly and raises no floating-point exception. The steps raise at
// most "inexact", and only in lanes of positive finite tempos, for which the
// rule raises it too: a register without a positive finite tempo raises
// nothing. The dotted step is one multiplication by 1.5 (ConversionSse2.cpp
// says why). Where the second register of a run repeats its first (equal
// bits), as in a constant block, the stretch of equal tempo that starts the
// run is copied, so that a constant block divides twice: its first register
// and its last, which is converted before all others. Further on, a register
// equal to the one before is converted again: a test at every register costs
// a host's varying stream more than the copies would save.
//
// In a run of eight positions or more, the last eight are one register of
// their own, over the end of the last whole one where the run ends inside a
// register; the other registers stop before them. Their tempos are read and
// converted first, before anything is stored, for a host that passes one
// buffer for both pins, and where they hold a tempo above 0 the run's last
// delay time comes from them, with no read of the output (which would wait
// for every register's steps). A run of fewer than eight positions is one
// register loaded and stored through a mask.
//
// Only the functions marked with the avx2 target use AVX2 and FMA
// instructions, and convertBlock reaches them only where processorRunsAvx2
// said yes. Every step, the run's routine included, is forced inline into
// convertAvx2, so that no other function of the library holds them (the
// wide-instruction check of the built library holds that).
#include "ConversionAvxSteps.h"
#include "ConversionKernels.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <limits>

#define SEP_AVX2 __attribute__((target("avx2,fma")))
#define SEP_AVX2_STEP __attribute__((target("avx2,fma"), always_inline)) inline

namespace sep {
namespace {

// s = 0.6 for a quarter note, split; every note factor is a power of two, so
// the parts for a note are these times the factor (and K divided by it),
// exactly. Computed here rather than per call, since rounding at run time
// would raise "inexact" on every call.
constexpr float NearestToScale = static_cast<float>(0.6);
constexpr float ScaleRest = static_cast<float>(0.6 - static_cast<double>(NearestToScale));
constexpr float ScaleReciprocal = 1.0f / NearestToScale;

// The bit patterns of 2^-64 and of the float just below 2^64: 2^30 patterns,
// so that a tempo is in the range exactly when its bits less the lowest's,
// unsigned, have the top two bits clear.
constexpr int32_t LowestFastTempo = (127 - 64) << 23;
constexpr int32_t HighestFastTempo = ((127 + 64) << 23) - 1;
static_assert(HighestFastTempo - LowestFastTempo + 1 == 1 << 30, "the range spans 2^30 patterns");

// Whether every lane of the register holds a tempo of the range.
SEP_AVX2_STEP bool allInRange(__m256i bits)
{
    const __m256i offsets = _mm256_sub_epi32(bits, _mm256_set1_epi32(LowestFastTempo));
    return _mm256_testz_si256(offsets, _mm256_set1_epi32(static_cast<int32_t>(0xC0000000u)));
}

SEP_AVX2_STEP __m256i clampedToRange(__m256i bits)
{
    const __m256i lowest = _mm256_set1_epi32(LowestFastTempo);
    const __m256i highest = _mm256_set1_epi32(HighestFastTempo);
    return _mm256_min_epi32(_mm256_max_epi32(bits, lowest), highest);
}

// Whether a lane holds a tempo above 0 outside the range, or +NaN (the
// clamp changes the bits of a lane with the sign clear).
SEP_AVX2_STEP bool holdsPositiveOutside(__m256i bits)
{
    const __m256i inRange = _mm256_cmpeq_epi32(clampedToRange(bits), bits);
    const __m256i signClear = _mm256_cmpgt_epi32(bits, _mm256_setzero_si256());
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(inRange, signClear))) != 0;
}

// One lane of a register, read from its copy on the stack: a float returns
// through memory anyway (into the x87 register of the calling convention),
// and the load there costs less than a permutation first.
SEP_AVX2_STEP float lane(__m256 value, int index)
{
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, value);
    return lanes[index];
}

// The delay time of the last position with a tempo above 0, for a run whose
// last eight positions hold none (else they answer). The double path and the
// runs note their registers; the registers of the single-precision path are
// not noted, which would cost about a sixth of its time, but found again
// afterwards: there every lane with a tempo above 0 has a delay time above 0
// and every other lane +0.0. So the search goes back over the registers after
// the last noted one for the last lane that is not +0.0 (a register of the
// other paths among them gives +0.0 throughout).
SEP_AVX2_STEP float lastDelayTimeOf(
    const float* delayTimes, int32_t searchedEnd, const LastPositiveTempo& noted, float otherwise)
{
    for (int32_t q = searchedEnd - 8; q >= 0 && q > noted.registerAt(); q -= 8) {
        const __m256 delays = _mm256_loadu_ps(delayTimes + q);
        const __m256i zero =
            _mm256_cmpeq_epi32(_mm256_castps_si256(delays), _mm256_setzero_si256());
        const int set = ~_mm256_movemask_ps(_mm256_castsi256_ps(zero)) & 0xFF;
        if (set != 0)
            return lane(delays, 31 - __builtin_clz(static_cast<unsigned>(set)));
    }
    if (!noted.found())
        return otherwise;
    return lane(_mm256_loadu_ps(delayTimes + noted.registerAt()), noted.highestLane());
}

// The single-precision path's constants for one note factor.
struct SinglePrecisionScale {
    SEP_AVX2_STEP explicit SinglePrecisionScale(double factor)
        : nearest(_mm256_set1_ps(NearestToScale * static_cast<float>(factor)))
        , reciprocal(_mm256_set1_ps(ScaleReciprocal * reciprocalOf(static_cast<float>(factor))))
        , rest(_mm256_set1_ps(ScaleRest * static_cast<float>(factor)))
    {
    }
    // 1 / factor for a power of two, from its exponent: no division, whose
    // latency the first registers' steps would wait for.
    static float reciprocalOf(float powerOfTwo)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &powerOfTwo, sizeof bits);
        bits = (254u << 23) - bits;
        float reciprocal = 0.0f;
        std::memcpy(&reciprocal, &bits, sizeof reciprocal);
        return reciprocal;
    }
    __m256 nearest;
    __m256 reciprocal;
    __m256 rest;
};

// The single-precision path's steps: `dividend` / `divisor`, corrected and
// rounded once, then made dotted. Every register of the path takes these, so
// a tempo of the range meets the same operations on the same values however
// its register was routed.
template <bool Dotted>
SEP_AVX2_STEP __m256 quotientSteps(
    __m256 dividend, __m256 divisor, const SinglePrecisionScale& scale)
{
    const __m256 quotient = _mm256_div_ps(dividend, divisor);
    const __m256 residual = _mm256_fnmadd_ps(quotient, divisor, dividend);
    const __m256 scaled = _mm256_mul_ps(quotient, scale.reciprocal);
    const __m256 delay = _mm256_fmadd_ps(_mm256_add_ps(residual, scale.rest), scaled, quotient);
    return Dotted ? _mm256_mul_ps(delay, _mm256_set1_ps(1.5f)) : delay;
}

// The delay times of a register that holds no positive tempo outside the
// range. Lanes not in the range divide +0.0 by their clamped tempo: they give
// +0.0 exactly and raise nothing, which is the result for a tempo not above 0.
template <bool Dotted>
SEP_AVX2_STEP __m256 singlePrecisionDelay(__m256i bits, const SinglePrecisionScale& scale)
{
    const __m256i clamped = clampedToRange(bits);
    const __m256i inRange = _mm256_cmpeq_epi32(clamped, bits);
    const __m256 dividend = _mm256_and_ps(scale.nearest, _mm256_castsi256_ps(inRange));
    return quotientSteps<Dotted>(dividend, _mm256_castsi256_ps(clamped), scale);
}

// The delay times of any register, in the other kernels' double division.
template <bool Dotted>
SEP_AVX2_STEP __m256 doublePrecisionDelay(__m256 tempo, __m256 positive, double factor)
{
    const __m256 delay = avx::quotientInDouble(_mm256_set1_pd(0.6 * factor), tempo, positive);
    return Dotted ? _mm256_mul_ps(delay, _mm256_set1_ps(1.5f)) : delay;
}

// Whether two registers hold the same bits: then they hold the same tempos
// and get the same delay times.
SEP_AVX2_STEP bool sameBits(__m256i a, __m256i b)
{
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b))) == 0xFF;
}

// The steps of the single-precision path for a register whose lanes all hold
// tempos of the range: the same operations on the same values as
// singlePrecisionDelay, without the clamp and the cleared dividends.
template <bool Dotted>
SEP_AVX2_STEP __m256 inRangeDelay(__m256i bits, const SinglePrecisionScale& scale)
{
    return quotientSteps<Dotted>(scale.nearest, _mm256_castsi256_ps(bits), scale);
}

// The delay times of one register by its path; the double path's registers
// are noted.
template <bool Dotted>
SEP_AVX2_STEP __m256 delayOfRegister(__m256 tempo, const SinglePrecisionScale& scale, double factor,
    int32_t at, LastPositiveTempo& noted, bool& outside)
{
    const __m256i bits = _mm256_castps_si256(tempo);
    outside = holdsPositiveOutside(bits);
    if (!outside)
        return singlePrecisionDelay<Dotted>(bits, scale);
    const __m256 positive = _mm256_cmp_ps(tempo, _mm256_setzero_ps(), _CMP_GT_OQ);
    noted.note(at, _mm256_movemask_ps(positive));
    return doublePrecisionDelay<Dotted>(tempo, positive, factor);
}

// The delay times of a register of a run, by its path: most often every lane
// holds a tempo of the range, which is tested first; else delayOfRegister
// routes it.
template <bool Dotted>
SEP_AVX2_STEP __m256 delayOfRunRegister(__m256 tempo, const SinglePrecisionScale& scale,
    double factor, int32_t at, LastPositiveTempo& noted, bool& outside)
{
    const __m256i bits = _mm256_castps_si256(tempo);
    outside = false;
    if (allInRange(bits))
        return inRangeDelay<Dotted>(bits, scale);
    return delayOfRegister<Dotted>(tempo, scale, factor, at, noted, outside);
}

// A run of fewer than eight positions, as one register of which only theirs
// are read and written; the others load as +0.0 and are not above 0. Its last
// delay time comes straight from the register.
template <bool Dotted>
SEP_AVX2_STEP float convertShortRun(const float* tempos, float* delayTimes, int32_t frames,
    double factor, const SinglePrecisionScale& scale, float lastDelayTime)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i kept = _mm256_cmpgt_epi32(_mm256_set1_epi32(frames), lanes);
    const __m256 tempo = _mm256_maskload_ps(tempos, kept);
    const __m256i bits = _mm256_castps_si256(tempo);
    const __m256 positive = _mm256_cmp_ps(tempo, _mm256_setzero_ps(), _CMP_GT_OQ);
    const int positiveLanes = _mm256_movemask_ps(positive);
    const __m256 delay = holdsPositiveOutside(bits)
        ? doublePrecisionDelay<Dotted>(tempo, positive, factor)
        : singlePrecisionDelay<Dotted>(bits, scale);
    _mm256_maskstore_ps(delayTimes, kept, delay);
    if (positiveLanes == 0)
        return lastDelayTime;
    return lane(delay, 31 - __builtin_clz(static_cast<unsigned>(positiveLanes)));
}

// One run, for a plain or a dotted note.
template <bool Dotted>
SEP_AVX2_STEP float convertRun(
    const float* tempos, float* delayTimes, int32_t frames, double factor, float lastDelayTime)
{
    const SinglePrecisionScale scale(factor);
    if (frames < 8)
        return frames > 0
            ? convertShortRun<Dotted>(tempos, delayTimes, frames, factor, scale, lastDelayTime)
            : lastDelayTime;

    // The last eight positions first, before anything is stored (a host may
    // pass one buffer for both); they are stored last, where the run ends
    // inside a register again over positions already written; and their last
    // delay time is the run's where they hold a tempo above 0, known without
    // waiting for the other registers' steps or reading the output.
    const __m256 finalTempo = _mm256_loadu_ps(tempos + frames - 8);
    const int finalPositive =
        _mm256_movemask_ps(_mm256_cmp_ps(finalTempo, _mm256_setzero_ps(), _CMP_GT_OQ));
    bool outside = false;
    LastPositiveTempo unnoted; // its positive lanes answer for it at the end
    const __m256 finalDelay =
        delayOfRunRegister<Dotted>(finalTempo, scale, factor, frames - 8, unnoted, outside);

    LastPositiveTempo noted;
    int32_t singlePrecisionEnd = 0; // after the last register of the single-precision path

    // A run that starts with two equal registers: the first converted, the
    // stretch of equal tempo copied from it.
    int32_t p = 0;
    if (frames - 8 > 8 &&
        sameBits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(tempos)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tempos + 8)))) {
        const __m256 firstTempos = _mm256_loadu_ps(tempos);
        const __m256 firstDelays =
            delayOfRunRegister<Dotted>(firstTempos, scale, factor, 0, noted, outside);
        _mm256_storeu_ps(delayTimes, firstDelays);
        if (!outside)
            singlePrecisionEnd = 8;
        p = avx::copyRun(tempos, delayTimes, frames, 8, firstTempos, firstDelays);
        noted.note(
            p, _mm256_movemask_ps(_mm256_cmp_ps(firstTempos, _mm256_setzero_ps(), _CMP_GT_OQ)));
        p += 8;
    }

    // Every register before the last eight positions, one at a time.
    for (; frames - p > 8; p += 8) {
        const __m256 tempo = _mm256_loadu_ps(tempos + p);
        _mm256_storeu_ps(
            delayTimes + p, delayOfRunRegister<Dotted>(tempo, scale, factor, p, noted, outside));
        if (!outside)
            singlePrecisionEnd = p + 8;
    }

    _mm256_storeu_ps(delayTimes + frames - 8, finalDelay);
    if (finalPositive != 0)
        return lane(finalDelay, 31 - __builtin_clz(static_cast<unsigned>(finalPositive)));
    return lastDelayTimeOf(delayTimes, singlePrecisionEnd, noted, lastDelayTime);
}

} // namespace

SEP_AVX2 float convertAvx2(const float* tempos, float* delayTimes, int32_t frames, double factor,
    bool dotted, float lastDelayTime)
{
    return dotted ? convertRun<true>(tempos, delayTimes, frames, factor, lastDelayTime)
                  : convertRun<false>(tempos, delayTimes, frames, factor, lastDelayTime);
}

// AVX with the system's support of the 256-bit registers, then AVX2 (leaf 7)
// and FMA (leaf 1).
bool processorRunsAvx2()
{
    if (!processorRunsAvx())
        return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_FMA) == 0)
        return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (ebx & bit_AVX2) != 0;
}

} // namespace sep
