// Every dispatcher opcode through the loaded library's dispatch entry: its
// answer, the host calls it causes, and whether it writes the record it is
// handed.
#include "support/TableRow.h"
#include "support/TempoInstance.h"

#include <sep/abi/DispatchOpcodes.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using septest::Tempo;
using septest::TempoInstance;

struct OpcodeCase : septest::Row {
    int32_t opcode;
    int32_t index;
    int32_t value;
    float number;
    int32_t answer; // exactly this, bools included
    std::vector<int32_t> hostCalls; // opcodes, in order
    bool writesRecord; // the scratch record the pointer names
    bool idleAfter;
};

class DispatcherOpcode : public ::testing::TestWithParam<OpcodeCase> { };

// The pointer-sized argument is always the address of a 64-byte scratch
// record filled with 0xA5: for opcode 7 that is a record of kind 0xA5A5A5A5,
// which the module keeps and ignores.
TEST_P(DispatcherOpcode, AnswersAndActsAsItsRowSays)
{
    const OpcodeCase& c = GetParam();
    TempoInstance session;
    unsigned char record[64];
    std::memset(record, 0xA5, sizeof record);

    const int32_t answer = session.host.dispatch(
        c.opcode, c.index, c.value, reinterpret_cast<intptr_t>(record), c.number);
    EXPECT_EQ(c.answer, answer);
    std::vector<int32_t> hostCalls;
    for (const sephost::HostCall& call : session.host.calls())
        hostCalls.push_back(call.opcode);
    EXPECT_EQ(c.hostCalls, hostCalls);
    bool written = false;
    for (const unsigned char byte : record)
        written = written || byte != 0xA5;
    EXPECT_EQ(c.writesRecord, written);
    EXPECT_EQ(c.idleAfter, session.host.idle());
}

const OpcodeCase opcodeCases[] = {
    {"Open", sep::DispatchOpen, 5, 6, 7.0f, 0, {sep::HostSampleTime, sep::HostPinCount}, false,
        true},
    {"SetSampleRate", sep::DispatchSetSampleRate, 5, 6, 48000.0f, 0, {}, false, true},
    {"SetBlockSize", sep::DispatchSetBlockSize, 5, 6, 7.0f, 0, {}, false, true},
    {"Opcode4", sep::DispatchOpcode4, 5, 6, 7.0f, 0, {}, false, true},
    {"Opcode5", sep::DispatchOpcode5, 5, 6, 7.0f, 0, {}, false, true},
    {"DescribePin0", sep::DispatchDescribePin, 0, 6, 7.0f, 1, {}, true, true},
    {"DescribePin3", sep::DispatchDescribePin, 3, 6, 7.0f, 1, {}, true, true},
    {"DescribePin4", sep::DispatchDescribePin, 4, 6, 7.0f, 0, {}, false, true},
    {"DescribePinMinusOne", sep::DispatchDescribePin, -1, 6, 7.0f, 0, {}, false, true},
    {"DescribePinSmallest", sep::DispatchDescribePin, INT_MIN, 6, 7.0f, 0, {}, false, true},
    {"QueueEvent", sep::DispatchQueueEvent, 5, 6, 7.0f, 0, {}, false, false},
    {"Resume", sep::DispatchResume, 5, 6, 7.0f, 0, {sep::HostSampleTime}, false, true},
    {"DescribeModule", sep::DispatchDescribeModule, 5, 6, 7.0f, 1, {}, true, true},
    {"IsIdle", sep::DispatchIsIdle, 5, 6, 7.0f, 1, {}, false, true},
    {"Opcode11", 11, 5, 6, 7.0f, 0, {}, false, true},
    {"Opcode12", 12, 5, 6, 7.0f, 0, {}, false, true},
    {"Opcode14", 14, 5, 6, 7.0f, 0, {}, false, true},
    {"Opcode1000", 1000, 5, 6, 7.0f, 0, {}, false, true},
    {"OpcodeMinusOne", -1, 5, 6, 7.0f, 0, {}, false, true},
    {"OpcodeLargest", INT_MAX, 5, 6, 7.0f, 0, {}, false, true},
    {"OpcodeSmallest", INT_MIN, 5, 6, 7.0f, 0, {}, false, true},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatcherOpcode, ::testing::ValuesIn(opcodeCases), septest::RowName());

TEST(Dispatcher, IdleAnswerFollowsTheQueue)
{
    TempoInstance session(64, 500);
    EXPECT_EQ(1, session.host.dispatch(sep::DispatchIsIdle));
    session.host.queuePinUpdate(500 + 64, Tempo::QuantizePin, sep::Steady, Tempo::EighthNote);
    EXPECT_EQ(0, session.host.dispatch(sep::DispatchIsIdle));
    session.process();
    EXPECT_EQ(0, session.host.dispatch(sep::DispatchIsIdle)) << "due at the end: still queued";
    session.process();
    EXPECT_EQ(1, session.host.dispatch(sep::DispatchIsIdle));
}

// The block size shows in when the module asks to sleep: a quiet input
// change restarts a count of one block size, and the request follows the run
// that spends it. Blocks of 3 frames: with a block size of 4 the request
// comes in the second block, with 1024 not in the first three.
int32_t blockOfFirstSleepRequest(TempoInstance& session)
{
    session.host.queuePinUpdate(0, Tempo::QuantizePin, sep::OneShot, Tempo::HalfNote);
    for (int32_t block = 1; block <= 3; ++block) {
        session.process(3);
        if (!session.host.callsOf(sep::HostSleepRequest).empty())
            return block;
    }
    return 0;
}

TEST(Dispatcher, BlockSizeComesFromTheValueOnly)
{
    TempoInstance session;
    EXPECT_EQ(0, session.host.dispatch(sep::DispatchSetBlockSize, 99, 4, 0x1234, 1.0e6f));
    EXPECT_EQ(2, blockOfFirstSleepRequest(session));
}

TEST(Dispatcher, SampleRateLeavesTheBlockSizeAlone)
{
    TempoInstance session;
    EXPECT_EQ(0, session.host.dispatch(sep::DispatchSetSampleRate, 4, 4, 4, 4.0f));
    EXPECT_EQ(0, blockOfFirstSleepRequest(session));
}

TEST(Dispatcher, DescribeModuleWritesOnlyItsThreeFields)
{
    TempoInstance session;
    uint32_t record[8];
    std::memset(record, 0xA5, sizeof record);
    ASSERT_EQ(1,
        session.host.dispatch(
            sep::DispatchDescribeModule, 0, 0, reinterpret_cast<intptr_t>(record)));
    for (int word = 0; word < 3; ++word)
        EXPECT_NE(0xA5A5A5A5u, record[word]) << word;
    for (int word = 3; word < 8; ++word)
        EXPECT_EQ(0xA5A5A5A5u, record[word]) << word;
    EXPECT_STREQ("Velmor", reinterpret_cast<const char*>(record[0]));
    EXPECT_STREQ("Velmor Time", reinterpret_cast<const char*>(record[1]));
}

struct StateCase : septest::Row {
    bool open;
    bool queue;
    bool process;
};

class DispatcherClose : public ::testing::TestWithParam<StateCase> { };

TEST_P(DispatcherClose, ThroughTheEntryAnswersOne)
{
    const StateCase& state = GetParam();
    sephost::HostInstance instance(septest::moduleLibrary().main());
    ASSERT_TRUE(instance.created());
    std::vector<float> buffer(8, 120.0f);
    if (state.open) {
        instance.open();
        instance.connectStream(Tempo::BpmPin, buffer.data());
        instance.connectStream(Tempo::DelayTimePin, buffer.data());
    }
    if (state.queue) {
        instance.queuePinUpdate(100, Tempo::QuantizePin, sep::OneShot, 3);
        instance.queueEvent(200, sep::DataEvent, 1, 2);
    }
    if (state.process)
        instance.process(0, 8);
    instance.clearCalls();
    EXPECT_EQ(1, instance.close());
    EXPECT_TRUE(instance.calls().empty()) << "nothing queued is applied";
    EXPECT_FALSE(instance.created());
}

const StateCase stateCases[] = {
    {"Fresh", false, false, false},
    {"Opened", true, false, false},
    {"EventsQueued", true, true, false},
    {"ProcessedWithEventsPending", true, true, true},
};

INSTANTIATE_TEST_SUITE_P(
    States, DispatcherClose, ::testing::ValuesIn(stateCases), septest::RowName());

} // namespace
