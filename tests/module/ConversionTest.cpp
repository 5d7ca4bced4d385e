// Tempo to delay time, sample by sample, through the loaded library: the
// worked results, the inputs that give +0.0, the note factors, the runs'
// bounds, and changes that take effect at exactly their sample.
#include "support/ExpectedDelayTime.h"
#include "support/TableRow.h"
#include "support/TempoInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using septest::bitsOf;
using septest::floatOf;
using septest::Tempo;
using septest::TempoInstance;

constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr float NotANumber = std::numeric_limits<float>::quiet_NaN();
// lastDelayTime before the run; a value no tempo gives.
constexpr float EarlierDelay = 123.25f;

struct ConversionCase : septest::Row {
    float tempo;
    int32_t quantize; // written as the whole word
    int32_t dotted; // written as the whole word
    float expected; // every sample of the run
    float factor; // noteFactor after the run
    bool computed; // false: the tempo is not above 0 and lastDelayTime stays
};

// A decimal literal is the float nearest to it, so 0.005f is "the float
// nearest to 0.005".
const ConversionCase ConversionCases[] = {
    {"quarter_at_120", 120.0f, Tempo::QuarterNote, 0, 0.005f, 1.0f, true},
    // A dotted note is one and a half times the plain one.
    {"dotted_quarter_at_120", 120.0f, Tempo::QuarterNote, 1, 0.0075f, 1.0f, true},
    {"half_at_120", 120.0f, Tempo::HalfNote, 0, 0.01f, 2.0f, true},
    {"whole_at_120", 120.0f, Tempo::WholeNote, 0, 0.02f, 4.0f, true},
    {"eighth_at_120", 120.0f, Tempo::EighthNote, 0, 0.0025f, 0.5f, true},
    {"sixteenth_at_120", 120.0f, Tempo::SixteenthNote, 0, 0.00125f, 0.25f, true},
    {"thirty_second_at_120", 120.0f, Tempo::ThirtySecondNote, 0, 0.000625f, 0.125f, true},
    {"sixty_fourth_at_60", 60.0f, Tempo::SixtyFourthNote, 0, 0.000625f, 0.0625f, true},
    // The float nearest to 1/120; rounding each step to float gives the next lower one.
    {"quarter_at_72", 72.0f, Tempo::QuarterNote, 0, floatOf(0x3c088889), 1.0f, true},
    // Values outside the list, compared unsigned, count as a quarter note.
    {"quantize_7", 120.0f, 7, 0, 0.005f, 1.0f, true},
    {"quantize_9", 120.0f, 9, 0, 0.005f, 1.0f, true},
    {"quantize_65535", 120.0f, 65535, 0, 0.005f, 1.0f, true},
    {"quantize_minus_1", 120.0f, -1, 0, 0.005f, 1.0f, true},
    {"quantize_high_word", 120.0f, 0x10000 + Tempo::WholeNote, 0, 0.005f, 1.0f, true},
    // Only a dotted word of exactly 1 makes a dotted note.
    {"dotted_2", 120.0f, Tempo::QuarterNote, 2, 0.005f, 1.0f, true},
    {"dotted_minus_1", 120.0f, Tempo::QuarterNote, -1, 0.005f, 1.0f, true},
    {"dotted_high_word", 120.0f, Tempo::QuarterNote, 0x10001, 0.005f, 1.0f, true},
    // Tempos not above 0 give +0.0 and leave lastDelayTime alone.
    {"zero_tempo", 0.0f, Tempo::QuarterNote, 0, 0.0f, 1.0f, false},
    {"negative_zero_tempo", -0.0f, Tempo::QuarterNote, 1, 0.0f, 1.0f, false},
    {"negative_tempo", -120.0f, Tempo::QuarterNote, 0, 0.0f, 1.0f, false},
    {"negative_infinite_tempo", -Infinity, Tempo::WholeNote, 0, 0.0f, 4.0f, false},
    {"nan_tempo", NotANumber, Tempo::QuarterNote, 1, 0.0f, 1.0f, false},
    {"negative_nan_tempo", -NotANumber, Tempo::QuarterNote, 0, 0.0f, 1.0f, false},
    // An infinite tempo is above 0: a computed +0.0.
    {"infinite_tempo", Infinity, Tempo::QuarterNote, 0, 0.0f, 1.0f, true},
    {"infinite_tempo_dotted", Infinity, Tempo::QuarterNote, 1, 0.0f, 1.0f, true},
    // The smallest subnormal tempo overflows the float range.
    {"subnormal_tempo", floatOf(1), Tempo::QuarterNote, 0, Infinity, 1.0f, true},
    {"subnormal_tempo_dotted", floatOf(1), Tempo::QuarterNote, 1, Infinity, 1.0f, true},
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase> { };

// The run covers [3, 36) of 40-sample buffers, long enough for whole vector
// registers and a remainder; samples outside it stay as the host left them.
TEST_P(ConversionTest, ConvertsEverySampleOfTheRun)
{
    const ConversionCase& c = GetParam();
    constexpr int32_t Size = 40;
    constexpr int32_t Begin = 3;
    constexpr int32_t End = 36;
    TempoInstance session(Size, 0, c.tempo);
    *session.fields.quantize = c.quantize;
    *session.fields.dotted = c.dotted;
    *session.fields.lastDelayTime = EarlierDelay;

    session.host.process(Begin, End - Begin);

    for (int32_t p = 0; p < Size; ++p) {
        const float expected = p >= Begin && p < End ? c.expected : septest::Unwritten;
        EXPECT_EQ(bitsOf(expected), bitsOf(session.output[p])) << "sample " << p;
    }
    EXPECT_EQ(
        bitsOf(c.computed ? c.expected : EarlierDelay), bitsOf(*session.fields.lastDelayTime));
    EXPECT_EQ(bitsOf(c.factor), bitsOf(*session.fields.noteFactor));
    EXPECT_TRUE(session.host.calls().empty()) << "conversion calls no host";
}

INSTANTIATE_TEST_SUITE_P(
    WorkedResults, ConversionTest, ::testing::ValuesIn(ConversionCases), septest::RowName());

// Each step rounded to float gives a different result at 72 BPM, so the
// table's row for it tells a single rounding from three.
TEST(Conversion, RoundingEveryStepToFloatGivesAnotherResultAt72)
{
    volatile float tempo = 72.0f;
    volatile float beat = 60.0f / tempo;
    volatile float note = beat * 1.0f;
    volatile float stepwise = note / 100.0f;
    EXPECT_EQ(0x3c088888u, bitsOf(stepwise));
}

TEST(Conversion, ZeroOrNegativeFramesWriteNothingButChooseTheFactor)
{
    for (int32_t frames : {0, -1, -1024, INT32_MIN}) {
        TempoInstance session(8);
        *session.fields.quantize = Tempo::EighthNote;
        *session.fields.noteFactor = 7.0f;
        *session.fields.lastDelayTime = EarlierDelay;
        session.host.process(0, frames);
        EXPECT_EQ(0.5f, *session.fields.noteFactor) << frames;
        EXPECT_EQ(EarlierDelay, *session.fields.lastDelayTime) << frames;
        for (float sample : session.output)
            EXPECT_EQ(septest::UnwrittenBits, bitsOf(sample)) << frames;
    }
}

struct MixedRun : septest::Row {
    std::vector<float> tempos;
    std::vector<float> expected;
    float last;
};

TEST(Conversion, MixedTemposKeepTheLastComputedDelay)
{
    const MixedRun runs[] = {
        {"120_0_120", {120.0f, 0.0f, 120.0f}, {0.005f, 0.0f, 0.005f}, 0.005f},
        {"ends_below_zero", {120.0f, 0.0f, 60.0f, -5.0f}, {0.005f, 0.0f, 0.01f, 0.0f}, 0.01f},
        {"ends_with_nan", {240.0f, NotANumber}, {0.0025f, 0.0f}, 0.0025f},
    };
    for (const MixedRun& run : runs) {
        TempoInstance session(static_cast<int32_t>(run.tempos.size()));
        session.tempo = run.tempos;
        *session.fields.quantize = Tempo::QuarterNote;
        session.process();
        for (size_t p = 0; p < run.tempos.size(); ++p)
            EXPECT_EQ(bitsOf(run.expected[p]), bitsOf(session.output[p])) << run.name << " " << p;
        EXPECT_EQ(bitsOf(run.last), bitsOf(*session.fields.lastDelayTime)) << run.name;
    }
}

// Wherever the run's last tempo above 0 falls (inside a vector register,
// in the remainder, or nowhere), lastDelayTime ends as that sample's delay;
// the tail after it either varies or repeats one tempo not above 0.
TEST(Conversion, LastComputedDelayWhereverItFalls)
{
    const std::vector<float> tails[] = {{0.0f, -1.0f, NotANumber, -0.0f}, {0.0f}, {-3.0f}};
    for (const std::vector<float>& tail : tails) {
        for (int32_t frames : {1, 4, 7, 8, 9, 16, 31, 33}) {
            for (int32_t lastComputed = -1; lastComputed < frames; ++lastComputed) {
                TempoInstance session(frames);
                for (int32_t p = 0; p < frames; ++p) {
                    session.tempo[p] = p < lastComputed ? 120.0f
                        : p == lastComputed             ? 60.0f
                                                        : tail[p % tail.size()];
                }
                *session.fields.quantize = Tempo::QuarterNote;
                *session.fields.lastDelayTime = EarlierDelay;
                session.process();
                const std::string where = std::to_string(frames) + " frames, last computed " +
                    std::to_string(lastComputed) + ", tail of " + std::to_string(tail.size());
                for (int32_t p = 0; p < frames; ++p) {
                    const float expected = p < lastComputed ? 0.005f
                        : p == lastComputed                 ? 0.01f
                                                            : 0.0f;
                    ASSERT_EQ(bitsOf(expected), bitsOf(session.output[p]))
                        << where << ", sample " << p;
                }
                EXPECT_EQ(bitsOf(lastComputed < 0 ? EarlierDelay : 0.01f),
                    bitsOf(*session.fields.lastDelayTime))
                    << where;
            }
        }
    }
}

// A tempo per sample that changes at every position, with some not above 0.
std::vector<float> variedTempos(size_t count)
{
    std::vector<float> tempos(count);
    for (size_t p = 0; p < count; ++p)
        tempos[p] = p % 7 == 3 ? -1.0f : 40.0f + 3.7f * static_cast<float>(p);
    return tempos;
}

// Each sample on its own, as one-frame runs: what a longer run must give at
// every position, however it is worked through.
std::vector<float> convertedOneByOne(
    const std::vector<float>& tempos, int32_t quantize, int32_t dotted)
{
    TempoInstance session(static_cast<int32_t>(tempos.size()));
    session.tempo = tempos;
    *session.fields.quantize = quantize;
    *session.fields.dotted = dotted;
    for (int32_t p = 0; p < static_cast<int32_t>(tempos.size()); ++p)
        session.host.process(p, 1);
    return session.output;
}

// Runs of every length from every start of a small buffer write exactly
// [offset, offset + frames), with the values single samples give.
TEST(Conversion, RunsWriteExactlyTheirFrames)
{
    constexpr int32_t Size = 40;
    const std::vector<float> tempos = variedTempos(Size);
    for (int32_t dotted : {0, 1}) {
        const std::vector<float> reference = convertedOneByOne(tempos, Tempo::EighthNote, dotted);
        for (int32_t offset = 0; offset < 9; ++offset) {
            for (int32_t frames = 1; offset + frames <= Size; ++frames) {
                TempoInstance session(Size);
                session.tempo = tempos;
                *session.fields.quantize = Tempo::EighthNote;
                *session.fields.dotted = dotted;
                session.host.process(offset, frames);
                for (int32_t p = 0; p < Size; ++p) {
                    const bool inside = p >= offset && p < offset + frames;
                    ASSERT_EQ(bitsOf(inside ? reference[p] : septest::Unwritten),
                        bitsOf(session.output[p]))
                        << "dotted " << dotted << ", run [" << offset << ", " << offset + frames
                        << "), sample " << p;
                }
            }
        }
    }
}

// One buffer for both pins: each position's tempo is read before it is written.
TEST(Conversion, OneBufferForBothPinsConvertsInPlace)
{
    for (int32_t size : {1, 3, 4, 5, 8, 17, 37, 64}) {
        const std::vector<float> tempos = variedTempos(static_cast<size_t>(size));
        const std::vector<float> reference = convertedOneByOne(tempos, Tempo::QuarterNote, 1);
        TempoInstance session(size);
        std::vector<float> shared = tempos;
        session.host.connectStream(Tempo::BpmPin, shared.data());
        session.host.connectStream(Tempo::DelayTimePin, shared.data());
        *session.fields.quantize = Tempo::QuarterNote;
        *session.fields.dotted = 1;
        session.host.process(0, size);
        for (int32_t p = 0; p < size; ++p)
            EXPECT_EQ(bitsOf(reference[p]), bitsOf(shared[p]))
                << "size " << size << ", sample " << p;
    }
}

// Buffers that overlap without being one buffer: the delay-time buffer
// `shift` samples away from the tempo buffer, inside one array. Converting
// position after position, each tempo is read just before its position is
// written, so a delay time written ahead is read back as a later tempo (a run
// of 120 BPM turns into a chain: 120, then a delay time of 120 read as a
// tempo, and so on). A whole run must give what one-frame runs give, and
// both what the rule gives position after position.
enum class OverlapTempos {
    Varied, // variedTempos, with the ones not above 0 made 90
    Steps, // 40 + 3 per position, every fifth position 40
};

struct OverlapCase : septest::Row {
    int32_t frames;
    int32_t shift;
    OverlapTempos tempos;
};

const OverlapCase OverlapCases[] = {
    {"Varied33Minus5", 33, -5, OverlapTempos::Varied},
    {"Varied33Minus1", 33, -1, OverlapTempos::Varied},
    {"Varied33Plus1", 33, 1, OverlapTempos::Varied},
    {"Varied33Plus2", 33, 2, OverlapTempos::Varied},
    {"Varied33Plus7", 33, 7, OverlapTempos::Varied},
    {"Steps64Plus1", 64, 1, OverlapTempos::Steps},
    {"Steps64Plus3", 64, 3, OverlapTempos::Steps},
    {"Steps64Plus8", 64, 8, OverlapTempos::Steps},
    {"Steps64Minus1", 64, -1, OverlapTempos::Steps},
    {"Steps64Minus5", 64, -5, OverlapTempos::Steps},
    {"Steps64Same", 64, 0, OverlapTempos::Steps},
};

constexpr int32_t OverlapMargin = 8; // room in the array for the largest shift either way

std::vector<float> overlapArray(const OverlapCase& c)
{
    std::vector<float> array = variedTempos(static_cast<size_t>(c.frames + 2 * OverlapMargin));
    for (size_t i = 0; i < array.size(); ++i) {
        if (c.tempos == OverlapTempos::Steps)
            array[i] = 40.0f + 3.0f * static_cast<float>(i % 5 == 0 ? 0 : i);
        else if (!(array[i] > 0.0f))
            array[i] = 90.0f;
    }
    return array;
}

// The array after a quarter-note session converts its run in calls of
// `callFrames` frames.
std::vector<float> convertedInPlace(const OverlapCase& c, int32_t callFrames)
{
    std::vector<float> array = overlapArray(c);
    TempoInstance session(8);
    session.host.connectStream(Tempo::BpmPin, array.data() + OverlapMargin);
    session.host.connectStream(Tempo::DelayTimePin, array.data() + OverlapMargin + c.shift);
    session.host.queuePinUpdate(0, Tempo::QuantizePin, sep::Steady, Tempo::QuarterNote);
    for (int32_t p = 0; p < c.frames; p += callFrames)
        session.host.process(p, std::min(callFrames, c.frames - p));
    return array;
}

class OverlappingBuffers : public ::testing::TestWithParam<OverlapCase> { };

TEST_P(OverlappingBuffers, ConvertPositionAfterPosition)
{
    const OverlapCase& c = GetParam();
    std::vector<float> rule = overlapArray(c);
    for (int32_t p = 0; p < c.frames; ++p)
        rule[OverlapMargin + c.shift + p] =
            septest::expectedDelayTime(rule[OverlapMargin + p], Tempo::QuarterNote, 0);
    const std::vector<float> oneByOne = convertedInPlace(c, 1);
    const std::vector<float> whole = convertedInPlace(c, c.frames);
    for (size_t i = 0; i < rule.size(); ++i) {
        ASSERT_EQ(bitsOf(rule[i]), bitsOf(oneByOne[i])) << "one-frame runs, word " << i;
        ASSERT_EQ(bitsOf(rule[i]), bitsOf(whole[i])) << "one run, word " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, OverlappingBuffers, ::testing::ValuesIn(OverlapCases), septest::RowName());

// A null stream buffer with frames to do: nothing is read or written, and the
// clock still moves on, so a later event lands on its own sample.
TEST(Conversion, NullBufferReadsAndWritesNothingAndTheClockGoesOn)
{
    for (int32_t nullPin : {Tempo::BpmPin, Tempo::DelayTimePin}) {
        TempoInstance session(64);
        session.host.connectStream(nullPin, nullptr);
        session.host.process(0, 500);
        for (float sample : session.output)
            EXPECT_EQ(septest::UnwrittenBits, bitsOf(sample)) << "null pin " << nullPin;

        session.host.connectStream(Tempo::BpmPin, session.tempo.data());
        session.host.connectStream(Tempo::DelayTimePin, session.output.data());
        session.host.queuePinUpdate(500 + 10, Tempo::QuantizePin, sep::OneShot, Tempo::WholeNote);
        session.process();
        EXPECT_EQ(0.01f, session.output[9]) << "null pin " << nullPin;
        EXPECT_EQ(0.02f, session.output[10]) << "null pin " << nullPin;
    }
}

// A change of a list input queued for sample k of a block: samples before k
// use the old value, samples from k on the new one.
struct ChangeCase : septest::Row {
    int32_t pin;
    int32_t value;
    float before;
    float after;
};

const ChangeCase ChangeCases[] = {
    {"quantize_to_eighth", Tempo::QuantizePin, Tempo::EighthNote, 0.01f, 0.0025f},
    {"quantize_to_whole", Tempo::QuantizePin, Tempo::WholeNote, 0.01f, 0.02f},
    {"dotted_on", Tempo::DottedPin, 1, 0.01f, 0.015f},
};

TEST(SampleAccuracy, AChangeQueuedAtSample100TakesEffectThere)
{
    TempoInstance session(1024);
    session.host.queuePinUpdate(100, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    session.process();
    EXPECT_EQ(0.01f, session.output[99]);
    EXPECT_EQ(0.0025f, session.output[100]);
    for (int32_t p = 0; p < 1024; ++p)
        ASSERT_EQ(p < 100 ? 0.01f : 0.0025f, session.output[p]) << "sample " << p;
}

TEST(SampleAccuracy, ChangesAtEveryKindOfOffset)
{
    constexpr int32_t Frames = 1024;
    // The session's clock starts at `start`; the last start crosses 2^32
    // inside the block.
    for (uint32_t start : {0u, 5000u, 0xFFFFFF80u}) {
        for (const ChangeCase& change : ChangeCases) {
            for (int32_t at : {0, 1, 99, 100, 101, 511, 512, Frames - 2, Frames - 1}) {
                TempoInstance session(Frames, start);
                session.host.queuePinUpdate(
                    start + static_cast<uint32_t>(at), change.pin, sep::OneShot, change.value);
                session.process();
                for (int32_t p = 0; p < Frames; ++p) {
                    ASSERT_EQ(p < at ? change.before : change.after, session.output[p])
                        << change.name << " at " << at << ", start " << start << ", sample " << p;
                }
            }
        }
    }
}

// Due in the next block: this block keeps the old value throughout, the next
// changes at the event's offset; the process entry's buffer offset shifts
// where the samples go, not when the change falls.
TEST(SampleAccuracy, AChangeForALaterBlockWaitsForIt)
{
    constexpr int32_t Frames = 256;
    constexpr int32_t Offset = 16;
    TempoInstance session(Offset + Frames);
    session.host.queuePinUpdate(Frames + 40, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    session.host.process(Offset, Frames);
    for (int32_t p = Offset; p < Offset + Frames; ++p)
        ASSERT_EQ(0.01f, session.output[p]) << "first block, sample " << p;
    session.host.process(Offset, Frames);
    for (int32_t p = Offset; p < Offset + Frames; ++p)
        ASSERT_EQ(p - Offset < 40 ? 0.01f : 0.0025f, session.output[p])
            << "second block, sample " << p;
    for (int32_t p = 0; p < Offset; ++p)
        EXPECT_EQ(septest::UnwrittenBits, bitsOf(session.output[p]))
            << "before the offset, sample " << p;
}

} // namespace
