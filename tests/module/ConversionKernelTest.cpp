// What the exhaustive sweep does not reach: its tempos never repeat and its
// runs are long and aligned. Here every kernel this processor runs meets runs
// of equal tempo of every length, every start alignment and short runs, and
// must match the rule sample for sample, write only its own positions and
// report the right last delay time. A kernel raises no floating-point
// exception that the rule would not raise for the same block.
#include "support/ExpectedDelayTime.h"
#include "support/TestSupport.h"

#include "module/ConversionKernels.h"
#include "module/TempoDelayModule.h"
#include <sep/abi/Pins.h>

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using sep::TempoDelayModule;
using septest::bitsOf;
using septest::expectedDelayTime;
using septest::floatOf;

const float Infinity = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Tempos that take every branch: plain, zero of both signs, negative, NaN,
// infinite, subnormal (the result overflows), the largest (it underflows).
const float Palette[] = {120.0f, 72.0f, 0.0f, -0.0f, -120.0f, NaN, Infinity, floatOf(1),
    std::numeric_limits<float>::max(), 93.7f};
constexpr int PaletteSize = sizeof Palette / sizeof Palette[0];

// Every kind of tempo that gives +0.0: zeros, negatives, NaN of both signs.
const float NotAbove0[] = {0.0f, -0.0f, -120.0f, NaN, -NaN, -Infinity, -floatOf(1)};
constexpr int NotAbove0Count = sizeof NotAbove0 / sizeof NotAbove0[0];

// The bit patterns of 2^-64 and 2^64.
constexpr uint32_t SinglePrecisionLowest = 0x1F800000u;
constexpr uint32_t SinglePrecisionEnd = 0x5F800000u;

struct Sequence {
    const char* name;
    std::vector<float> tempos;
};

std::vector<Sequence> sequences()
{
    std::vector<Sequence> all;

    Sequence runs{"runs of 1 to 19 equal tempos", {}};
    for (int length = 1, k = 0; length <= 19; ++length, ++k) {
        for (int i = 0; i < length; ++i)
            runs.tempos.push_back(Palette[k % PaletteSize]);
    }
    all.push_back(runs);

    Sequence positiveThenQuiet{"a constant tempo, then zeros", {}};
    positiveThenQuiet.tempos.assign(37, 120.0f);
    positiveThenQuiet.tempos.insert(positiveThenQuiet.tempos.end(), 45, 0.0f);
    all.push_back(positiveThenQuiet);

    Sequence change{"a constant tempo broken by one other", {}};
    change.tempos.assign(41, 120.0f);
    change.tempos[23] = 121.0f;
    all.push_back(change);

    Sequence longRun{"a long run broken once, then a long run of -0.0", {}};
    longRun.tempos.assign(100, 120.0f);
    longRun.tempos[61] = 119.0f;
    longRun.tempos.insert(longRun.tempos.end(), 70, -0.0f);
    all.push_back(longRun);

    Sequence zeros{"zeros of both signs, alternating", {}};
    for (int i = 0; i < 40; ++i)
        zeros.tempos.push_back(i % 2 ? -0.0f : 0.0f);
    zeros.tempos.push_back(90.0f);
    all.push_back(zeros);

    Sequence random{"random bit patterns", {}};
    std::mt19937 generator(20261218);
    for (int i = 0; i < 203; ++i)
        random.tempos.push_back(floatOf(static_cast<uint32_t>(generator())));
    all.push_back(random);

    Sequence palette{"the palette in pseudo-random order", {}};
    for (int i = 0; i < 150; ++i)
        palette.tempos.push_back(Palette[generator() % PaletteSize]);
    all.push_back(palette);

    // The avx2 kernel divides in single precision only tempos from 2^-64 to
    // just below 2^64 and clears the lanes not above 0; a register holding a
    // positive tempo outside that range takes the double division instead.
    // The sweep never mixes these in one register; here they are mixed.
    Sequence cleared{"tempos of the single-precision range among tempos not above 0", {}};
    const uint32_t span = SinglePrecisionEnd - SinglePrecisionLowest;
    for (int i = 0; i < 150; ++i) {
        if (generator() % 3 == 0)
            cleared.tempos.push_back(NotAbove0[generator() % NotAbove0Count]);
        else
            cleared.tempos.push_back(floatOf(SinglePrecisionLowest + generator() % span));
    }
    all.push_back(cleared);

    Sequence outside{"one tempo outside the single-precision range at every lane", {}};
    const float outsideTempos[] = {floatOf(SinglePrecisionLowest - 1), floatOf(SinglePrecisionEnd),
        Infinity, floatOf(1), std::numeric_limits<float>::max()};
    const float edgeTempos[] = {
        floatOf(SinglePrecisionLowest), floatOf(SinglePrecisionEnd - 1), 0.0f, 93.7f};
    for (int lane = 0; lane < 16; ++lane) {
        for (int i = 0; i < 8; ++i)
            outside.tempos.push_back(
                i == lane % 8 ? outsideTempos[lane % 5] : edgeTempos[(i + lane) % 4]);
    }
    all.push_back(outside);

    // The last delay time when the last tempo above 0 lies registers back,
    // behind registers without one that are not a run: once a tempo of the
    // single-precision range, once +infinity (its delay time is +0.0).
    Sequence lastBehind{"a tempo above 0, then registers without one", {}};
    for (float positive : {93.7f, Infinity, 0.5f}) {
        for (int i = 0; i < 40; ++i)
            lastBehind.tempos.push_back(i == 13 ? positive : NotAbove0[(i * 3) % NotAbove0Count]);
    }
    all.push_back(lastBehind);
    return all;
}

std::vector<sep::ConversionKernel> supportedKernels()
{
    std::vector<sep::ConversionKernel> kernels;
    for (const sep::ConversionKernel& kernel : sep::conversionKernels()) {
        if (kernel.supported())
            kernels.push_back(kernel);
    }
    return kernels;
}

// A value no kernel writes, around each run and as the starting last value.
const uint32_t GuardBits = 0x7FC0BEEFu;

// Each kernel over [start, start + length) of each sequence, in a buffer with
// guard values around the run, apart and in place.
TEST(ConversionKernels, MatchTheRuleOnShortRunsAndRepeatedTempos)
{
    const std::vector<sep::ConversionKernel> kernels = supportedKernels();
    ASSERT_FALSE(kernels.empty());
    constexpr int32_t Guard = 9;

    for (const Sequence& sequence : sequences()) {
        const int32_t size = static_cast<int32_t>(sequence.tempos.size());
        for (const sep::ConversionKernel& kernel : kernels) {
            for (int32_t note = 0; note < septest::NoteLengths; ++note) {
                for (bool dotted : {false, true}) {
                    for (int32_t start = 0; start < 8 && start < size; ++start) {
                        for (int32_t length = 0; start + length <= size; ++length) {
                            SCOPED_TRACE(std::string(kernel.name) + ", " + sequence.name +
                                ", note " + std::to_string(note) + (dotted ? " dotted" : "") +
                                ", start " + std::to_string(start) + ", length " +
                                std::to_string(length));
                            const float* tempos = sequence.tempos.data() + start;
                            uint32_t expectedLast = GuardBits;
                            std::vector<uint32_t> expected(length);
                            for (int32_t i = 0; i < length; ++i) {
                                expected[i] = bitsOf(expectedDelayTime(tempos[i], note, dotted));
                                if (tempos[i] > 0.0f)
                                    expectedLast = expected[i];
                            }

                            for (bool inPlace : {false, true}) {
                                std::vector<float> buffer(length + 2 * Guard, floatOf(GuardBits));
                                float* run = buffer.data() + Guard;
                                if (inPlace)
                                    std::copy(tempos, tempos + length, run);
                                const float last = kernel.convert(inPlace ? run : tempos, run,
                                    length, septest::NoteFactors[note], dotted, floatOf(GuardBits));
                                int32_t wrong = 0;
                                for (int32_t i = 0; i < length; ++i)
                                    wrong += bitsOf(run[i]) != expected[i];
                                int32_t outside = 0;
                                for (int32_t i = 0; i < Guard; ++i) {
                                    outside += bitsOf(buffer[i]) != GuardBits;
                                    outside += bitsOf(run[length + i]) != GuardBits;
                                }
                                EXPECT_EQ(wrong, 0) << (inPlace ? "in place" : "apart");
                                EXPECT_EQ(outside, 0) << (inPlace ? "in place" : "apart");
                                EXPECT_EQ(bitsOf(last), expectedLast)
                                    << (inPlace ? "in place" : "apart");
                            }
                        }
                    }
                }
            }
        }
    }
}

// The floating-point exceptions a host that unmasks them would meet: no
// kernel raises one that the rule, sample by sample, does not raise for the
// same block. Without a positive finite tempo the rule raises none at all
// (60 / infinity is exactly 0), so neither may a kernel, not even "inexact"
// from its per-call constants or from lanes it clears.
struct FlagCase {
    const char* name;
    std::vector<float> tempos;
};

// `pattern` repeated over `length` positions: whole registers of every
// kernel, runs of equal tempo and a remainder.
std::vector<float> repeated(std::vector<float> pattern, size_t length)
{
    std::vector<float> tempos;
    while (tempos.size() < length)
        tempos.push_back(pattern[tempos.size() % pattern.size()]);
    return tempos;
}

int raisedFlags() { return std::fetestexcept(FE_ALL_EXCEPT); }

std::string flagNames(int flags)
{
    std::string names;
    const std::pair<int, const char*> known[] = {{FE_INVALID, "invalid"},
        {FE_DIVBYZERO, "division by zero"}, {FE_OVERFLOW, "overflow"}, {FE_UNDERFLOW, "underflow"},
        {FE_INEXACT, "inexact"}};
    for (const auto& [flag, name] : known) {
        if (flags & flag)
            names += names.empty() ? name : std::string(", ") + name;
    }
    return names.empty() ? "none" : names;
}

TEST(ConversionKernels, RaiseNoFloatingPointExceptionTheRuleDoesNot)
{
    const std::vector<float> notAbove0(std::begin(NotAbove0), std::end(NotAbove0));
    std::vector<FlagCase> cases = {
        {"tempos not above 0", repeated(notAbove0, 37)},
        {"a long run of zeros", repeated({0.0f}, 70)},
        {"infinite tempos among zeros", repeated({Infinity, 0.0f, Infinity, Infinity, -0.0f}, 37)},
        {"one tempo of 120 among tempos not above 0", repeated(notAbove0, 37)},
        {"subnormal tempos (the delay overflows)", repeated({floatOf(1), floatOf(0x7FFFF)}, 29)},
        {"the largest tempos (the delay underflows)",
            repeated({std::numeric_limits<float>::max(), floatOf(0x7F000000), -1.0f}, 29)},
        {"tempos around 2^-64 and 2^64",
            repeated({floatOf(SinglePrecisionLowest), floatOf(SinglePrecisionLowest - 1),
                         floatOf(SinglePrecisionEnd - 1), floatOf(SinglePrecisionEnd), 0.0f},
                37)},
    };
    cases[3].tempos[20] = 120.0f;

    for (const FlagCase& flagCase : cases) {
        const int32_t frames = static_cast<int32_t>(flagCase.tempos.size());
        for (int32_t note = 0; note < septest::NoteLengths; ++note) {
            for (bool dotted : {false, true}) {
                std::vector<float> expected(frames);
                std::feclearexcept(FE_ALL_EXCEPT);
                for (int32_t i = 0; i < frames; ++i)
                    expected[i] = expectedDelayTime(flagCase.tempos[i], note, dotted);
                const int ruleFlags = raisedFlags();

                for (const sep::ConversionKernel& kernel : supportedKernels()) {
                    SCOPED_TRACE(std::string(kernel.name) + ", " + flagCase.name + ", note " +
                        std::to_string(note) + (dotted ? " dotted" : ""));
                    std::vector<float> delays(frames);
                    std::feclearexcept(FE_ALL_EXCEPT);
                    kernel.convert(flagCase.tempos.data(), delays.data(), frames,
                        septest::NoteFactors[note], dotted, 0.0f);
                    const int kernelFlags = raisedFlags();
                    EXPECT_EQ(flagNames(kernelFlags & ~ruleFlags), "none")
                        << "the rule raises: " << flagNames(ruleFlags);
                    int32_t wrong = 0;
                    for (int32_t i = 0; i < frames; ++i)
                        wrong += bitsOf(delays[i]) != bitsOf(expected[i]);
                    EXPECT_EQ(wrong, 0);
                }
            }
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

} // namespace
