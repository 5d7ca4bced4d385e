// The output's reported activity and the sleep requests, as the host sees
// them: the status message for pin 3 after every pin update, and when, and
// how often, the module asks to sleep.
#include "support/TableRow.h"
#include "support/TempoInstance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using sephost::HostCall;
using septest::Tempo;
using septest::TempoInstance;
using septest::TempoSetup;

// Buffers of `frames` samples, the block size announced after open.
TempoSetup blocksOf(int32_t frames, int32_t blockSize, uint32_t sampleTime = 0)
{
    TempoSetup setup;
    setup.frames = frames;
    setup.blockSize = blockSize;
    setup.sampleTime = sampleTime;
    return setup;
}

struct Update {
    uint32_t at; // sample clock
    int32_t pin;
    int32_t status;
    int32_t value;
};

struct StatusCase : septest::Row {
    std::vector<Update> updates;
    std::vector<int32_t> sent; // the status value of each message for pin 3, in order
    bool sleeps; // whether sleep requests follow the last update
};

const StatusCase StatusCases[] = {
    {"streaming_tempo", {{100, Tempo::BpmPin, sep::Streaming, 0}}, {sep::Streaming}, false},
    {"one_shot_while_streaming",
        {{100, Tempo::BpmPin, sep::Streaming, 0}, {300, Tempo::DottedPin, sep::OneShot, 1}},
        {sep::Streaming, sep::Streaming}, false},
    // The OneShot pin reads Steady again once notified, so the next update sends 0.
    {"one_shot_then_steady",
        {{100, Tempo::QuantizePin, sep::OneShot, 3}, {300, Tempo::DottedPin, sep::Steady, 1}},
        {sep::OneShot, sep::Steady}, true},
    {"status_3", {{100, Tempo::QuantizePin, 3, 2}}, {3}, false},
    // Statuses other than OneShot stay: the inputs reach -1 one by one.
    {"minus_1_on_every_input",
        {{100, Tempo::BpmPin, -1, 0}, {100, Tempo::QuantizePin, -1, 2},
            {100, Tempo::DottedPin, -1, 0}},
        {sep::Steady, sep::Steady, -1}, true},
    {"streaming_ends",
        {{100, Tempo::BpmPin, sep::Streaming, 0}, {300, Tempo::BpmPin, sep::Steady, 0}},
        {sep::Streaming, sep::Steady}, true},
    {"quiet_then_streaming",
        {{100, Tempo::QuantizePin, sep::OneShot, 3}, {3000, Tempo::DottedPin, sep::Streaming, 0}},
        {sep::OneShot, sep::Streaming}, false},
    // The output pin, and pins past it, run the same reaction: the inputs decide.
    {"output_pin_streaming_status",
        {{100, Tempo::DottedPin, sep::Streaming, 0}, {300, Tempo::DelayTimePin, 0, 0}},
        {sep::Streaming, sep::Streaming}, false},
    {"output_pin_alone", {{100, Tempo::DelayTimePin, sep::Streaming, 0}}, {sep::Steady}, true},
    {"pin_past_the_output", {{100, 5, sep::Streaming, 0}}, {sep::Steady}, true},
};

class StatusTest : public ::testing::TestWithParam<StatusCase> { };

// Blocks of 256 frames with a block size of 256, from sample clock 1000 on;
// the updates fall in the first blocks, and the host keeps calling long after.
TEST_P(StatusTest, SendsTheHighestInputStatusForTheOutput)
{
    const StatusCase& c = GetParam();
    constexpr uint32_t Start = 1000;
    constexpr int32_t Frames = 256;
    constexpr uint32_t Blocks = 40;
    TempoInstance session(blocksOf(Frames, Frames, Start));
    session.host.answers().pinCount = 6;
    session.host.open(); // again, for a table with pins past the output
    for (const Update& u : c.updates)
        session.host.queuePinUpdate(Start + u.at, u.pin, u.status, u.value);

    std::vector<HostCall> statuses;
    std::vector<size_t> requestsPerBlock;
    for (uint32_t block = 0; block < Blocks; ++block) {
        session.host.clearCalls();
        session.process();
        const std::vector<HostCall> sent = session.statusCalls();
        statuses.insert(statuses.end(), sent.begin(), sent.end());
        requestsPerBlock.push_back(session.sleepRequests().size());
    }

    ASSERT_EQ(c.sent.size(), statuses.size());
    for (size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(Tempo::DelayTimePin, statuses[i].index) << i;
        EXPECT_EQ(c.sent[i], statuses[i].value) << i;
        EXPECT_EQ(static_cast<intptr_t>(Start + c.updates[i].at), statuses[i].pointer) << i;
        EXPECT_EQ(0.0f, statuses[i].number) << i;
    }

    // After the block of the last update: none while an input streams;
    // otherwise one in every call from the block that holds the 256th frame
    // from the update on.
    const uint32_t lastAt = c.updates.back().at;
    const uint32_t firstRequestBlock = (lastAt + Frames - 1) / Frames;
    for (uint32_t block = lastAt / Frames + 1; block < Blocks; ++block) {
        const size_t expected = c.sleeps && block >= firstRequestBlock ? 1 : 0;
        EXPECT_EQ(expected, requestsPerBlock[block]) << "block " << block;
    }

    // Whatever the activity, every sample is converted.
    for (float sample : session.output)
        ASSERT_GT(sample, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    PinStatuses, StatusTest, ::testing::ValuesIn(StatusCases), septest::RowName());

// When the first sleep request comes after a quiet update (all inputs
// Steady, a OneShot of "quantize"): at the end of the call whose run holds
// the block size's worth of frames from the update on, and in every call after.
struct SleepTiming : septest::Row {
    int32_t blockSize;
    int32_t frames; // per process call
    uint32_t at; // the update's sample, the clock starting at 0
    int firstRequest; // index of the process call that first sends it
};

const SleepTiming SleepTimings[] = {
    // 924 frames of the first block leave 100; the next block spends them.
    {"update_at_100", 1024, 1024, 100, 1},
    {"update_at_0", 1024, 1024, 0, 0},
    {"update_at_1", 1024, 1024, 1, 1},
    {"update_at_last_frame", 1024, 1024, 1023, 1},
    {"update_in_second_block", 1024, 1024, 1024 + 100, 2},
    // The 1024th frame from sample 100 is sample 1123, in the fifth block of 256.
    {"small_blocks", 1024, 256, 100, 4},
    {"small_blocks_on_a_boundary", 1024, 256, 256, 4},
    {"small_blocks_from_0", 1024, 256, 0, 3},
    // The run is not cut where the count runs out.
    {"block_size_below_the_frames", 64, 1024, 100, 0},
    {"block_size_1", 1, 1024, 1023, 0},
    {"block_size_0", 0, 1024, 100, 0},
    {"block_size_0_on_the_last_frame", 0, 1024, 1023, 0},
    {"negative_block_size", -5, 1024, 100, 0},
};

class SleepTimingTest : public ::testing::TestWithParam<SleepTiming> { };

TEST_P(SleepTimingTest, FirstRequestThenOneInEveryCall)
{
    const SleepTiming& t = GetParam();
    constexpr int Calls = 8;
    TempoInstance session(blocksOf(t.frames, t.blockSize));
    session.host.queuePinUpdate(t.at, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);

    std::vector<size_t> requestsPerCall;
    for (int call = 0; call < Calls; ++call) {
        session.host.clearCalls();
        session.process();
        const std::vector<HostCall> sleeps = session.sleepRequests();
        requestsPerCall.push_back(sleeps.size());
        if (!sleeps.empty()) {
            EXPECT_EQ(sep::HostSleepRequest, session.host.calls().back().opcode)
                << "call " << call << ": the request ends the call";
            EXPECT_EQ(0, sleeps[0].index);
            EXPECT_EQ(0, sleeps[0].value);
            EXPECT_EQ(0, sleeps[0].pointer);
            EXPECT_EQ(0.0f, sleeps[0].number);
        }
    }
    for (int call = 0; call < Calls; ++call)
        EXPECT_EQ(call < t.firstRequest ? 0u : 1u, requestsPerCall[call]) << "call " << call;

    // A call of no frames finds the count spent and the queue empty as well.
    session.host.clearCalls();
    session.host.process(0, 0);
    EXPECT_EQ(1u, session.sleepRequests().size());
}

INSTANTIATE_TEST_SUITE_P(
    QuietUpdates, SleepTimingTest, ::testing::ValuesIn(SleepTimings), septest::RowName());

// Before any pin update the module converts and never asks to sleep.
TEST(SleepRequest, NeverBeforeTheFirstPinUpdate)
{
    TempoInstance session(blocksOf(256, 256));
    for (int call = 0; call < 20; ++call)
        session.process();
    session.host.process(0, 0);
    EXPECT_TRUE(session.host.calls().empty());
    EXPECT_EQ(0.01f, session.output[255]);
}

// Every event still queued holds the request back, a DataEvent due blocks
// later as much as the one at whose sample the run ends.
TEST(SleepRequest, AQueuedDataEventHoldsItBackUntilApplied)
{
    constexpr int32_t Frames = 1024;
    TempoInstance session(blocksOf(Frames, Frames));
    session.host.queuePinUpdate(100, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    session.process(); // count 100 left
    session.process(); // the first request
    ASSERT_EQ(1u, session.sleepRequests().size());

    session.host.queueEvent(4 * Frames + 10, sep::DataEvent, 7, 8);
    std::vector<size_t> requestsPerCall;
    for (int block = 2; block < 7; ++block) {
        session.host.clearCalls();
        session.process();
        requestsPerCall.push_back(session.sleepRequests().size());
    }
    // Blocks 2 and 3 wait; block 4 applies the event at sample 10, and its
    // last run ends with the request; 5 and 6 go on sending it.
    EXPECT_EQ((std::vector<size_t>{0, 0, 1, 1, 1}), requestsPerCall);
}

// In the call whose count runs out, an event due later in the same call
// holds back the request of the run before it: one request, at the end.
TEST(SleepRequest, OnePerCallWhenTheCountRunsOutBeforeAnEvent)
{
    constexpr int32_t Frames = 1024;
    TempoInstance session(blocksOf(Frames, Frames));
    session.host.queuePinUpdate(100, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    session.process();
    session.host.queueEvent(Frames + 500, sep::DataEvent, 1, 2);
    session.host.queueEvent(Frames + 700, sep::DataEvent, 3, 4);
    session.host.clearCalls();
    session.process();
    ASSERT_EQ(1u, session.host.calls().size());
    EXPECT_EQ(sep::HostSleepRequest, session.host.calls()[0].opcode);
}

// A quiet pin update while sleep is due starts the count again from its sample.
TEST(SleepRequest, APinUpdateRestartsTheCount)
{
    constexpr int32_t Frames = 1024;
    TempoInstance session(blocksOf(Frames, Frames));
    session.host.queuePinUpdate(100, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    session.process();
    session.process();
    session.process();
    ASSERT_EQ(2u, session.sleepRequests().size());

    session.host.queuePinUpdate(3 * Frames + 500, Tempo::DottedPin, sep::OneShot, 1);
    session.host.clearCalls();
    session.process(); // 524 frames after the update: count 500
    EXPECT_TRUE(session.sleepRequests().empty());
    ASSERT_EQ(1u, session.statusCalls().size());
    session.host.clearCalls();
    session.process();
    EXPECT_EQ(1u, session.sleepRequests().size());
}

// open after a quiet update keeps the count and the counting routine; it
// resets only the pin variables and the conversion's state.
TEST(SleepRequest, OpenAfterAQuietUpdateKeepsTheCount)
{
    constexpr int32_t Frames = 1024;
    TempoInstance session(blocksOf(Frames, Frames));
    session.host.queuePinUpdate(100, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    session.process();
    ASSERT_EQ(100, *session.fields.sleepCountdown);

    session.host.answers().sampleTime = Frames;
    session.host.open();
    EXPECT_EQ(100, *session.fields.sleepCountdown);
    EXPECT_EQ(Tempo::HalfNote, *session.fields.quantize);
    EXPECT_EQ(0, *session.fields.dotted);

    session.host.clearCalls();
    session.host.process(0, 99);
    EXPECT_TRUE(session.sleepRequests().empty());
    session.host.process(99, 1);
    EXPECT_EQ(1u, session.sleepRequests().size());
    EXPECT_EQ(0.01f, session.output[99]) << "a half note again after open";
}

// More than 2^31 frames after the last update the count stays at its
// lowest value instead of wrapping to a large positive one, and the request
// keeps coming. The calls have no buffers, so nothing is read or written.
TEST(SleepRequest, CountSaturatesAndRequestsGoOnPastTwoToThe31Frames)
{
    TempoInstance session(blocksOf(1024, 1024));
    session.host.queuePinUpdate(100, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    session.process();
    session.process();
    ASSERT_EQ(-924, *session.fields.sleepCountdown);

    session.host.connectStream(Tempo::BpmPin, nullptr);
    session.host.connectStream(Tempo::DelayTimePin, nullptr);
    for (int32_t frames : {INT32_MAX, INT32_MAX, 1, INT32_MAX}) {
        session.host.clearCalls();
        session.host.process(0, frames);
        EXPECT_EQ(INT32_MIN, *session.fields.sleepCountdown) << frames;
        EXPECT_EQ(1u, session.sleepRequests().size()) << frames;
    }
    session.host.clearCalls();
    session.host.process(0, 0);
    EXPECT_EQ(1u, session.sleepRequests().size());
}

// Null buffers stop the samples, not the count: the request comes after the
// frames were counted as usual.
TEST(SleepRequest, NullBuffersStillCountDown)
{
    TempoInstance session(blocksOf(1024, 1024));
    session.host.queuePinUpdate(0, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    session.host.connectStream(Tempo::BpmPin, nullptr);
    session.host.process(0, 1023);
    EXPECT_TRUE(session.sleepRequests().empty());
    EXPECT_EQ(1, *session.fields.sleepCountdown);
    session.host.process(0, 1);
    EXPECT_EQ(1u, session.sleepRequests().size());
    for (float sample : session.output)
        EXPECT_EQ(septest::UnwrittenBits, septest::bitsOf(sample));
}

} // namespace
