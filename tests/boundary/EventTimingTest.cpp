// Events as a host sees them take effect: the tempo module's output changes
// at exactly the sample an update names, and the status message that every
// update causes carries the clock at that sample.
#include "support/TableRow.h"
#include "support/TempoInstance.h"

#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using septest::Stretch;
using septest::Tempo;
using septest::TempoInstance;
using Messages = std::vector<std::pair<uint32_t, int32_t>>;

constexpr uint32_t S = 5000; // the host's sample time at open
constexpr int32_t F = 16; // frames per process call

struct HostEvent {
    int32_t at; // relative to S; negative is already passed
    int32_t kind;
    int32_t param1;
    int32_t param2;
    intptr_t param3;
};

HostEvent update(int32_t at, int32_t pin, int32_t status, int32_t value)
{
    return {at, sep::PinUpdate, status, value, pin};
}

HostEvent ofKind(int32_t at, int32_t kind, intptr_t param3 = 0) { return {at, kind, 1, 2, param3}; }

struct TimingCase : septest::Row {
    std::vector<HostEvent> events;
    std::vector<Stretch> output;
    Messages statuses; // (time, status) of every status message
    bool idleAfter;
};

class EventTiming : public ::testing::TestWithParam<TimingCase> { };

TEST_P(EventTiming, OutputAndStatusMessagesShowTheEventsSample)
{
    const TimingCase& c = GetParam();
    TempoInstance session(64, S);
    for (const HostEvent& e : c.events)
        session.host.queueEvent(
            S + static_cast<uint32_t>(e.at), e.kind, e.param1, e.param2, e.param3);
    session.process(F);
    septest::expectOutput(session.output, c.output);
    EXPECT_EQ(c.statuses, session.statusMessages());
    EXPECT_EQ(c.idleAfter, session.host.idle());
    EXPECT_EQ(0u, session.host.callsOf(sep::HostForwardValue).size());
}

using namespace septest;

const TimingCase timingCases[] = {
    {"NoEvent", {}, {{0, HalfAt120}, {F, Unwritten}}, {}, true},
    {"AtTheFirstSample", {update(0, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote)},
        {{0, EighthAt120}, {F, Unwritten}}, {{S, sep::OneShot}}, true},
    {"Inside", {update(5, Tempo::QuantizePin, sep::OneShot, Tempo::WholeNote)},
        {{0, HalfAt120}, {5, WholeAt120}, {F, Unwritten}}, {{S + 5, sep::OneShot}}, true},
    {"OnTheLastSample", {update(F - 1, Tempo::QuantizePin, sep::Steady, Tempo::WholeNote)},
        {{0, HalfAt120}, {F - 1, WholeAt120}, {F, Unwritten}}, {{S + F - 1, sep::Steady}}, true},
    {"AtTheEnd", {update(F, Tempo::QuantizePin, sep::OneShot, Tempo::WholeNote)},
        {{0, HalfAt120}, {F, Unwritten}}, {}, false},
    {"FarLater", {update(1 << 20, Tempo::QuantizePin, sep::OneShot, Tempo::WholeNote)},
        {{0, HalfAt120}, {F, Unwritten}}, {}, false},
    {"TwoAtOneStampInQueueOrder",
        {update(5, Tempo::QuantizePin, sep::OneShot, Tempo::WholeNote),
            update(5, Tempo::QuantizePin, sep::Steady, Tempo::EighthNote)},
        {{0, HalfAt120}, {5, EighthAt120}, {F, Unwritten}},
        {{S + 5, sep::OneShot}, {S + 5, sep::Steady}}, true},
    {"QueuedOutOfOrder",
        {update(9, Tempo::QuantizePin, sep::Steady, Tempo::WholeNote),
            update(3, Tempo::QuantizePin, sep::Steady, Tempo::EighthNote)},
        {{0, HalfAt120}, {3, EighthAt120}, {9, WholeAt120}, {F, Unwritten}},
        {{S + 3, sep::Steady}, {S + 9, sep::Steady}}, true},
    {"Dotted",
        {update(0, Tempo::QuantizePin, sep::Steady, Tempo::QuarterNote),
            update(7, Tempo::DottedPin, sep::OneShot, 1)},
        {{0, QuarterAt120}, {7, DottedQuarterAt120}, {F, Unwritten}},
        {{S, sep::Steady}, {S + 7, sep::OneShot}}, true},
    {"StaleAppliedAtOnceWithTheCurrentClock",
        {update(-10, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote)},
        {{0, EighthAt120}, {F, Unwritten}}, {{S, sep::OneShot}}, true},
    {"StatusIsTheHighestOfTheInputs",
        {update(2, Tempo::BpmPin, 3, 0), update(6, Tempo::DottedPin, -1, 0),
            update(8, Tempo::BpmPin, -5, 0)},
        {{0, HalfAt120}, {F, Unwritten}}, {{S + 2, 3}, {S + 6, 3}, {S + 8, 0}}, true},
    {"PinIndexOutsideTheTable",
        {update(3, 4, sep::Streaming, 1), update(4, -1, sep::Streaming, 1),
            update(5, 1000, sep::Streaming, 1)},
        {{0, HalfAt120}, {F, Unwritten}}, {}, true},
    {"HostDeferredCallWithAGarbageAddress", {ofKind(5, sep::DeferredCallEvent, 0x13)},
        {{0, HalfAt120}, {F, Unwritten}}, {}, true},
    {"IgnoredKinds",
        {ofKind(1, 1), ofKind(2, sep::DataEvent), ofKind(3, 4), ofKind(4, 99), ofKind(5, -1)},
        {{0, HalfAt120}, {F, Unwritten}}, {}, true},
    {"IgnoredKindsLeaveLaterUpdatesOnTheirSample",
        {ofKind(3, 1), ofKind(6, sep::DeferredCallEvent, 0x13),
            update(9, Tempo::QuantizePin, sep::Steady, Tempo::WholeNote)},
        {{0, HalfAt120}, {9, WholeAt120}, {F, Unwritten}}, {{S + 9, sep::Steady}}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, EventTiming, ::testing::ValuesIn(timingCases), septest::RowName());

TEST(EventTiming, EventAtTheEndTakesEffectAtTheNextBlocksFirstSample)
{
    TempoInstance session(64, S);
    session.host.queuePinUpdate(S + F, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    session.process(F);
    session.host.clearCalls();
    session.process(F);
    expectOutput(session.output, {{0, EighthAt120}, {F, Unwritten}});
    EXPECT_EQ((Messages{{S + F, sep::OneShot}}), session.statusMessages());
}

TEST(EventTiming, EventFarLaterWaitsForItsBlock)
{
    TempoInstance session(64, S);
    session.host.queuePinUpdate(S + 5 * F + 3, Tempo::QuantizePin, sep::Steady, Tempo::WholeNote);
    for (int block = 0; block < 5; ++block) {
        session.process(F);
        expectOutput(session.output, {{0, HalfAt120}, {F, Unwritten}});
        ASSERT_FALSE(session.host.idle()) << "block " << block;
    }
    session.process(F);
    expectOutput(session.output, {{0, HalfAt120}, {3, WholeAt120}, {F, Unwritten}});
    EXPECT_EQ((Messages{{S + 5 * F + 3, sep::Steady}}), session.statusMessages());
}

TEST(EventTiming, ResumeMovesPassedEventsToTheHostsTime)
{
    TempoInstance session(64, S);
    session.host.queuePinUpdate(S + 100, Tempo::QuantizePin, sep::Steady, Tempo::WholeNote);
    session.host.queuePinUpdate(S + 90, Tempo::QuantizePin, sep::OneShot, Tempo::QuarterNote);
    session.host.queuePinUpdate(S + 110, Tempo::DottedPin, sep::Steady, 1);
    session.host.queuePinUpdate(S + 100, Tempo::QuantizePin, sep::Steady, Tempo::QuarterNote);
    session.host.answers().sampleTime = S + 100;
    session.host.resume();
    EXPECT_FALSE(session.host.idle()) << "resume applies nothing";
    EXPECT_TRUE(session.statusMessages().empty());

    session.process(F);
    expectOutput(session.output, {{0, QuarterAt120}, {10, DottedQuarterAt120}, {F, Unwritten}});
    EXPECT_EQ((Messages{{S + 100, sep::OneShot}, {S + 100, sep::Steady}, {S + 100, sep::Steady},
                  {S + 110, sep::Steady}}),
        session.statusMessages());
}

// The host may reuse or free its record as soon as opcode 7 returns.
TEST(EventTiming, QueuedRecordIsCopiedAtTheCall)
{
    TempoInstance session(64, S);
    auto record = std::make_unique<sep::EventRecord>();
    *record = {S + 5, sep::PinUpdate, sep::OneShot, Tempo::WholeNote, Tempo::QuantizePin};
    EXPECT_EQ(0,
        session.host.dispatch(
            sep::DispatchQueueEvent, 0, 0, reinterpret_cast<intptr_t>(record.get())));
    *record = {S, sep::PinUpdate, sep::Streaming, Tempo::EighthNote, Tempo::DottedPin};
    record.reset();

    session.process(F);
    expectOutput(session.output, {{0, HalfAt120}, {5, WholeAt120}, {F, Unwritten}});
    EXPECT_EQ((Messages{{S + 5, sep::OneShot}}), session.statusMessages());
}

// A session that started 256 samples before the 32-bit clock wraps: events
// on both sides of the wrap, queued in reverse, land on their exact samples.
TEST(EventTiming, ClockWrapKeepsExactSamplesAndOrder)
{
    constexpr uint32_t start = 0xFFFFFF00u;
    for (const int32_t frames : {512, 64}) {
        TempoInstance session(512, start);
        session.host.queuePinUpdate(0x20, Tempo::QuantizePin, sep::Steady, Tempo::WholeNote);
        session.host.queuePinUpdate(0x00, Tempo::QuantizePin, sep::Steady, Tempo::QuarterNote);
        session.host.queuePinUpdate(
            0xFFFFFFF0u, Tempo::QuantizePin, sep::Steady, Tempo::EighthNote);

        std::vector<float> output;
        for (int32_t done = 0; done < 512; done += frames) {
            for (float& value : session.output)
                value = Unwritten;
            session.host.process(done, frames);
            const auto first = session.output.begin() + done;
            output.insert(output.end(), first, first + frames);
        }
        SCOPED_TRACE(frames);
        expectOutput(output,
            {{0, HalfAt120}, {0xF0, EighthAt120}, {0x100, QuarterAt120}, {0x120, WholeAt120}});
        EXPECT_EQ((Messages{{0xFFFFFFF0u, 0}, {0x00, 0}, {0x20, 0}}), session.statusMessages());
        EXPECT_TRUE(session.host.idle());
    }
}

// An update at every offset of a small block, and one just past it, with the
// block at a non-zero offset in the buffers and placed at an ordinary clock
// value and across the clock's wrap: the output changes at exactly that
// sample, and nothing outside [offset, offset + frames) is written.
TEST(EventTiming, AnUpdateAtEveryOffsetOfASmallBlockTakesEffectThere)
{
    constexpr int32_t frames = 8;
    constexpr int32_t offset = 3;
    for (const uint32_t start : {S, 0xFFFFFFFCu}) {
        for (int32_t k = 0; k <= frames; ++k) {
            TempoInstance session(offset + frames + 2, start);
            session.host.queuePinUpdate(start + static_cast<uint32_t>(k), Tempo::QuantizePin,
                sep::OneShot, Tempo::WholeNote);
            session.host.process(offset, frames);
            SCOPED_TRACE(::testing::Message() << "start " << start << ", update at +" << k);
            expectOutput(session.output,
                {{0, Unwritten}, {offset, HalfAt120}, {offset + k, WholeAt120},
                    {offset + frames, Unwritten}});
            Messages expected;
            if (k < frames)
                expected.push_back({start + static_cast<uint32_t>(k), sep::OneShot});
            EXPECT_EQ(expected, session.statusMessages());
            EXPECT_EQ(k == frames, !session.host.idle());
        }
    }
}

} // namespace
