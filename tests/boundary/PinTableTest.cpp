// The pin table that open builds, as a host sees it: the clock and the pin
// count it asks for, and how updates of pins beyond the described four fare.
#include "support/TableRow.h"
#include "support/TempoInstance.h"

#include <sep/abi/Events.h>

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using septest::Tempo;
using septest::TempoInstance;
using septest::TempoSetup;
using Messages = std::vector<std::pair<uint32_t, int32_t>>;

TEST(PinTable, OpenAsksForTheSampleTimeFirstAndStartsTheClockThere)
{
    sephost::HostInstance instance(septest::moduleLibrary().main());
    instance.answers().sampleTime = 5000;
    instance.answers().pinCount = 4;
    instance.open();
    ASSERT_EQ(2u, instance.calls().size());
    EXPECT_EQ(sep::HostSampleTime, instance.calls()[0].opcode);
    EXPECT_EQ(sep::HostPinCount, instance.calls()[1].opcode);
    for (const sephost::HostCall& call : instance.calls()) {
        EXPECT_EQ(0, call.index);
        EXPECT_EQ(0, call.value);
        EXPECT_EQ(0, call.pointer);
        EXPECT_EQ(0.0f, call.number);
    }

    // The clock shows in where an event stamped 5003 takes effect.
    std::vector<float> tempo(8, 120.0f), output(8);
    instance.connectStream(Tempo::BpmPin, tempo.data());
    instance.connectStream(Tempo::DelayTimePin, output.data());
    instance.queuePinUpdate(5003, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    instance.process(0, 8);
    septest::expectOutput(output, {{0, septest::HalfAt120}, {3, septest::EighthAt120}});
    const std::vector<sephost::HostCall> statuses = instance.callsOf(sep::HostReportStatus);
    ASSERT_EQ(1u, statuses.size());
    EXPECT_EQ(5003, statuses[0].pointer);
}

struct CountCase : septest::Row {
    int32_t hostCount;
    int32_t pinsBeyondFour; // how many of pins 4 and 5 the table holds
};

class HostPinCount : public ::testing::TestWithParam<CountCase> { };

// Pins 4 and 5, when the table has them, are copies of pin 3, a Stream pin:
// an update stores nothing and only notifies, which the tempo module answers
// with a status message for pin 3. Outside the table an update is consumed
// with no effect. Either way the output keeps going into this host's buffer
// (a stored value would have replaced the buffer's address).
TEST_P(HostPinCount, PinsBeyondTheDescribedOnesBehaveLikePinThree)
{
    const CountCase& c = GetParam();
    TempoSetup setup;
    setup.sampleTime = 1000;
    setup.pinCount = c.hostCount;
    TempoInstance session(setup);
    session.host.queuePinUpdate(1002, Tempo::DelayTimePin, sep::Streaming, 16);
    session.host.queuePinUpdate(1004, 4, sep::Streaming, 16);
    session.host.queuePinUpdate(1006, 5, sep::OneShot, 0);
    session.host.queuePinUpdate(1008, 6, sep::Streaming, 16);
    session.process(16);

    Messages expected = {{1002, sep::Steady}};
    if (c.pinsBeyondFour >= 1)
        expected.push_back({1004, sep::Steady});
    if (c.pinsBeyondFour >= 2)
        expected.push_back({1006, sep::Steady});
    EXPECT_EQ(expected, session.statusMessages());
    septest::expectOutput(session.output, {{0, septest::HalfAt120}, {16, septest::Unwritten}});
    EXPECT_TRUE(session.host.idle());
}

const CountCase countCases[] = {
    {"Six", 6, 2},
    {"Five", 5, 1},
    {"Four", 4, 0},
    {"Two", 2, 0},
    {"Zero", 0, 0},
    {"MinusOne", -1, 0},
    {"Smallest", INT_MIN, 0},
    {"TooManyToAllocate", 0x7fffffff, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostPinCount, ::testing::ValuesIn(countCases), septest::RowName());

TEST(PinTable, ACopiedPinsStatusIsNotAnInputsStatus)
{
    TempoSetup setup;
    setup.pinCount = 6;
    TempoInstance session(setup);
    session.host.queuePinUpdate(1, Tempo::BpmPin, sep::Streaming, 0);
    session.host.queuePinUpdate(2, 4, 7, 0);
    session.host.queuePinUpdate(3, Tempo::QuantizePin, 3, Tempo::EighthNote);
    session.host.queuePinUpdate(4, 5, sep::OneShot, 0);
    session.process(8);
    EXPECT_EQ((Messages{{1, 2}, {2, 2}, {3, 3}, {4, 3}}), session.statusMessages());
    septest::expectOutput(session.output,
        {{0, septest::HalfAt120}, {3, septest::EighthAt120}, {8, septest::Unwritten}});
}

} // namespace
