// Events as a host sees them take effect: the tempo module's output changes
// at exactly the sample an update names, and the status message that every
// update causes carries the clock at that sample.
#include "TempoHost.h"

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
using septest::TempoHost;
using Messages = std::vector<std::pair<uint32_t, int32_t>>;

constexpr uint32_t S = 5000; // the host's sample time at open
constexpr int32_t F = 16;    // frames per process call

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

struct TimingCase {
    const char* name;
    std::vector<HostEvent> events;
    std::vector<Stretch> output;
    Messages statuses; // (time, status) of every status message
    bool idleAfter;
};

// Failure messages name the row; its raw bytes would include padding.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class EventTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(EventTiming, OutputAndStatusMessagesShowTheEventsSample)
{
    const TimingCase& c = GetParam();
    TempoHost host(S);
    for (const HostEvent& e : c.events)
        host.instance.queueEvent(S + static_cast<uint32_t>(e.at), e.kind, e.param1, e.param2,
                                 e.param3);
    host.process(F);
    septest::expectOutput(host.output, c.output);
    EXPECT_EQ(c.statuses, host.statusMessages());
    EXPECT_EQ(c.idleAfter, host.instance.idle());
    EXPECT_EQ(0u, host.instance.callsOf(sep::HostForwardValue).size());
}

using namespace septest;

const TimingCase timingCases[] = {
    {"NoEvent", {}, {{0, HalfAt120}, {F, Unwritten}}, {}, true},
    {"AtTheFirstSample", {update(0, QuantizePin, sep::OneShot, EighthNote)},
     {{0, EighthAt120}, {F, Unwritten}}, {{S, sep::OneShot}}, true},
    {"Inside", {update(5, QuantizePin, sep::OneShot, WholeNote)},
     {{0, HalfAt120}, {5, WholeAt120}, {F, Unwritten}}, {{S + 5, sep::OneShot}}, true},
    {"OnTheLastSample", {update(F - 1, QuantizePin, sep::Steady, WholeNote)},
     {{0, HalfAt120}, {F - 1, WholeAt120}, {F, Unwritten}}, {{S + F - 1, sep::Steady}},
     true},
    {"AtTheEnd", {update(F, QuantizePin, sep::OneShot, WholeNote)},
     {{0, HalfAt120}, {F, Unwritten}}, {}, false},
    {"FarLater", {update(1 << 20, QuantizePin, sep::OneShot, WholeNote)},
     {{0, HalfAt120}, {F, Unwritten}}, {}, false},
    {"TwoAtOneStampInQueueOrder",
     {update(5, QuantizePin, sep::OneShot, WholeNote),
      update(5, QuantizePin, sep::Steady, EighthNote)},
     {{0, HalfAt120}, {5, EighthAt120}, {F, Unwritten}},
     {{S + 5, sep::OneShot}, {S + 5, sep::Steady}}, true},
    {"QueuedOutOfOrder",
     {update(9, QuantizePin, sep::Steady, WholeNote),
      update(3, QuantizePin, sep::Steady, EighthNote)},
     {{0, HalfAt120}, {3, EighthAt120}, {9, WholeAt120}, {F, Unwritten}},
     {{S + 3, sep::Steady}, {S + 9, sep::Steady}}, true},
    {"Dotted",
     {update(0, QuantizePin, sep::Steady, QuarterNote), update(7, DottedPin, sep::OneShot, 1)},
     {{0, QuarterAt120}, {7, DottedQuarterAt120}, {F, Unwritten}},
     {{S, sep::Steady}, {S + 7, sep::OneShot}}, true},
    {"StaleAppliedAtOnceWithTheCurrentClock", {update(-10, QuantizePin, sep::OneShot, EighthNote)},
     {{0, EighthAt120}, {F, Unwritten}}, {{S, sep::OneShot}}, true},
    {"StatusIsTheHighestOfTheInputs",
     {update(2, BpmPin, 3, 0), update(6, DottedPin, -1, 0), update(8, BpmPin, -5, 0)},
     {{0, HalfAt120}, {F, Unwritten}},
     {{S + 2, 3}, {S + 6, 3}, {S + 8, 0}}, true},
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
      update(9, QuantizePin, sep::Steady, WholeNote)},
     {{0, HalfAt120}, {9, WholeAt120}, {F, Unwritten}}, {{S + 9, sep::Steady}}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, EventTiming, ::testing::ValuesIn(timingCases),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EventTiming, EventAtTheEndTakesEffectAtTheNextBlocksFirstSample)
{
    TempoHost host(S);
    host.instance.queuePinUpdate(S + F, QuantizePin, sep::OneShot, EighthNote);
    host.process(F);
    host.instance.clearCalls();
    host.process(F);
    expectOutput(host.output, {{0, EighthAt120}, {F, Unwritten}});
    EXPECT_EQ((Messages{{S + F, sep::OneShot}}), host.statusMessages());
}

TEST(EventTiming, EventFarLaterWaitsForItsBlock)
{
    TempoHost host(S);
    host.instance.queuePinUpdate(S + 5 * F + 3, QuantizePin, sep::Steady, WholeNote);
    for (int block = 0; block < 5; ++block) {
        host.process(F);
        expectOutput(host.output, {{0, HalfAt120}, {F, Unwritten}});
        ASSERT_FALSE(host.instance.idle()) << "block " << block;
    }
    host.process(F);
    expectOutput(host.output, {{0, HalfAt120}, {3, WholeAt120}, {F, Unwritten}});
    EXPECT_EQ((Messages{{S + 5 * F + 3, sep::Steady}}), host.statusMessages());
}

TEST(EventTiming, ResumeMovesPassedEventsToTheHostsTime)
{
    TempoHost host(S);
    host.instance.queuePinUpdate(S + 100, QuantizePin, sep::Steady, WholeNote);
    host.instance.queuePinUpdate(S + 90, QuantizePin, sep::OneShot, QuarterNote);
    host.instance.queuePinUpdate(S + 110, DottedPin, sep::Steady, 1);
    host.instance.queuePinUpdate(S + 100, QuantizePin, sep::Steady, QuarterNote);
    host.instance.answers().sampleTime = S + 100;
    host.instance.resume();
    EXPECT_FALSE(host.instance.idle()) << "resume applies nothing";
    EXPECT_TRUE(host.statusMessages().empty());

    host.process(F);
    expectOutput(host.output, {{0, QuarterAt120}, {10, DottedQuarterAt120}, {F, Unwritten}});
    EXPECT_EQ((Messages{{S + 100, sep::OneShot}, {S + 100, sep::Steady}, {S + 100, sep::Steady},
                        {S + 110, sep::Steady}}),
              host.statusMessages());
}

// The host may reuse or free its record as soon as opcode 7 returns.
TEST(EventTiming, QueuedRecordIsCopiedAtTheCall)
{
    TempoHost host(S);
    auto record = std::make_unique<sep::EventRecord>();
    *record = {S + 5, sep::PinUpdate, sep::OneShot, WholeNote, QuantizePin};
    EXPECT_EQ(0, host.instance.dispatch(sep::DispatchQueueEvent, 0, 0,
                                        reinterpret_cast<intptr_t>(record.get())));
    *record = {S, sep::PinUpdate, sep::Streaming, EighthNote, DottedPin};
    record.reset();

    host.process(F);
    expectOutput(host.output, {{0, HalfAt120}, {5, WholeAt120}, {F, Unwritten}});
    EXPECT_EQ((Messages{{S + 5, sep::OneShot}}), host.statusMessages());
}

// A session that started 256 samples before the 32-bit clock wraps: events
// on both sides of the wrap, queued in reverse, land on their exact samples.
TEST(EventTiming, ClockWrapKeepsExactSamplesAndOrder)
{
    constexpr uint32_t start = 0xFFFFFF00u;
    for (const int32_t frames : {512, 64}) {
        TempoHost host(start, 4, 512);
        host.instance.queuePinUpdate(0x20, QuantizePin, sep::Steady, WholeNote);
        host.instance.queuePinUpdate(0x00, QuantizePin, sep::Steady, QuarterNote);
        host.instance.queuePinUpdate(0xFFFFFFF0u, QuantizePin, sep::Steady, EighthNote);

        std::vector<float> output;
        for (int32_t done = 0; done < 512; done += frames) {
            for (float& value : host.output)
                value = Unwritten;
            host.instance.process(done, frames);
            const auto first = host.output.begin() + done;
            output.insert(output.end(), first, first + frames);
        }
        SCOPED_TRACE(frames);
        expectOutput(output, {{0, HalfAt120}, {0xF0, EighthAt120}, {0x100, QuarterAt120},
                              {0x120, WholeAt120}});
        EXPECT_EQ((Messages{{0xFFFFFFF0u, 0}, {0x00, 0}, {0x20, 0}}), host.statusMessages());
        EXPECT_TRUE(host.instance.idle());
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
            TempoHost host(start, 4, offset + frames + 2);
            host.instance.queuePinUpdate(start + static_cast<uint32_t>(k), QuantizePin,
                                         sep::OneShot, WholeNote);
            host.instance.process(offset, frames);
            SCOPED_TRACE(::testing::Message() << "start " << start << ", update at +" << k);
            expectOutput(host.output, {{0, Unwritten},
                                       {offset, HalfAt120},
                                       {offset + k, WholeAt120},
                                       {offset + frames, Unwritten}});
            Messages expected;
            if (k < frames)
                expected.push_back({start + static_cast<uint32_t>(k), sep::OneShot});
            EXPECT_EQ(expected, host.statusMessages());
            EXPECT_EQ(k == frames, !host.instance.idle());
        }
    }
}

} // namespace
