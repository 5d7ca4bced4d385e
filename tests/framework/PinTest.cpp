// Pins as the block processor drives them: what an update stores for each
// data type, the status around the owner's notification, and the host calls
// a pin makes for its connection point.
#include "ProbeModule.h"
#include "RecordingHost.h"
#include "support/TableRow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

using septest::Journal;
using septest::ProbeModule;
using septest::queue;
using septest::RecordingHost;

// Pins 0 and 1 are bystanders; pin 2 is the one under test.
constexpr int32_t PinUnderTest = 2;

using Bytes = std::array<uint8_t, 8>;
constexpr uint8_t X = 0xA5; // a byte the update must leave
constexpr Bytes Untouched = {X, X, X, X, X, X, X, X};

struct Fixture {
    explicit Fixture(uint32_t dataType)
        : module(&RecordingHost::callback, journal,
              {{sep::Stream, &spare}, {sep::Stream, &spare}, {dataType, variable.data()}})
    {
        host.answers[sep::HostSampleTime] = 1000;
        module.open();
        host.calls.clear();
        journal.trace.clear();
    }

    // One PinUpdate for the pin under test, applied by a process call.
    void update(int32_t status, int32_t value)
    {
        queue(module, module.sampleClock(), sep::PinUpdate, status, value, PinUnderTest);
        module.processWithEvents(0, 0);
    }

    RecordingHost host;
    Journal journal;
    Bytes variable = Untouched;
    void* spare = nullptr;
    ProbeModule module;
};

struct StoreCase : septest::Row {
    uint32_t dataType;
    int32_t value;
    Bytes stored; // the variable's 8 bytes after the update
    bool forwards; // one host opcode 2 with the pin's index and the value
};

class PinStore : public ::testing::TestWithParam<StoreCase> { };

TEST_P(PinStore, StoresByDataTypeBeforeNotifying)
{
    const StoreCase& c = GetParam();
    Fixture f(c.dataType);
    Bytes duringNotification{};
    size_t hostCallsBeforeNotification = 0;
    f.module.afterPinChange = [&](sep::Pin&) {
        duringNotification = f.variable;
        hostCallsBeforeNotification = f.host.calls.size();
    };

    f.update(sep::Streaming, c.value);

    EXPECT_EQ(c.stored, f.variable);
    EXPECT_EQ(c.stored, duringNotification) << "stored before the owner is notified";
    EXPECT_EQ("P2s2@1000 A0,0@1000", f.journal.trace) << "exactly one notification";
    if (c.forwards) {
        ASSERT_EQ(1u, f.host.calls.size());
        EXPECT_EQ(1u, hostCallsBeforeNotification);
        const septest::RecordedCall& call = f.host.calls[0];
        EXPECT_EQ(sep::HostForwardValue, call.opcode);
        EXPECT_EQ(PinUnderTest, call.index);
        EXPECT_EQ(c.value, call.value);
        EXPECT_EQ(0, call.pointer);
        EXPECT_EQ(0u, septest::bitsOf(call.number));
    } else {
        EXPECT_TRUE(f.host.calls.empty());
    }
}

const StoreCase storeCases[] = {
    {"Boolean256IsTrue", sep::Boolean, 256, {1, X, X, X, X, X, X, X}, false},
    {"BooleanMinusOneIsTrue", sep::Boolean, -1, {1, X, X, X, X, X, X, X}, false},
    {"BooleanHighBitIsTrue", sep::Boolean, INT_MIN, {1, X, X, X, X, X, X, X}, false},
    {"BooleanZeroIsFalse", sep::Boolean, 0, {0, X, X, X, X, X, X, X}, false},
    {"IntegerMinusOne", sep::Integer, -1, {0xFF, 0xFF, 0xFF, 0xFF, X, X, X, X}, false},
    {"IntegerLittleEndian", sep::Integer, 0x12345678, {0x78, 0x56, 0x34, 0x12, X, X, X, X}, false},
    {"EnumeratedKeepsLow16", sep::Enumerated, 0x12345, {0x45, 0x23, X, X, X, X, X, X}, false},
    {"EnumeratedMinusOne", sep::Enumerated, -1, {0xFF, 0xFF, X, X, X, X, X, X}, false},
    {"Forwarded", sep::Forwarded, 77, Untouched, true},
    {"ForwardedNegative", sep::Forwarded, -77, Untouched, true},
    {"Stream", sep::Stream, 77, Untouched, false},
    {"Code2LikeStream", 2, 77, Untouched, false},
    {"Code3LikeStream", 3, 77, Untouched, false},
    {"Code7LikeStream", 7, 77, Untouched, false},
    {"NegativeCodeLikeStream", 0xFFFFFFFFu, 77, Untouched, false},
    {"HighBitCodeLikeStream", 0x80000000u, 77, Untouched, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PinStore, ::testing::ValuesIn(storeCases), septest::RowName());

struct StatusCase : septest::Row {
    int32_t status;
    int32_t after; // what the pin reads once update returned
};

class PinStatusAroundNotification : public ::testing::TestWithParam<StatusCase> { };

TEST_P(PinStatusAroundNotification, NotificationSeesTheNewStatus)
{
    const StatusCase& c = GetParam();
    Fixture f(sep::Integer);
    f.update(c.status, 5);
    EXPECT_EQ("P2s" + std::to_string(c.status) + "@1000 A0,0@1000", f.journal.trace);
    EXPECT_EQ(c.after, f.module.pin(PinUnderTest).status());
}

const StatusCase statusCases[] = {
    {"Steady", sep::Steady, sep::Steady},
    {"OneShotOnlyDuringNotification", sep::OneShot, sep::Steady},
    {"Streaming", sep::Streaming, sep::Streaming},
    {"Three", 3, 3},
    {"MinusOne", -1, -1},
    {"Smallest", INT_MIN, INT_MIN},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, PinStatusAroundNotification, ::testing::ValuesIn(statusCases), septest::RowName());

// The owner changes the pin's status during the notification (here by a
// nested update with status 7): kept after any update but a OneShot one.
TEST(Pin, StatusSetByTheOwnerDuringNotificationIsKeptUnlessOneShot)
{
    const int32_t outerStatuses[] = {sep::Steady, sep::OneShot, sep::Streaming, 3};
    for (const int32_t status : outerStatuses) {
        Fixture f(sep::Integer);
        bool nested = false;
        f.module.afterPinChange = [&](sep::Pin& pin) {
            if (!nested) {
                nested = true;
                pin.update(7, 9);
            }
        };
        f.update(status, 5);
        EXPECT_EQ((status == sep::OneShot ? sep::Steady : 7), f.module.pin(PinUnderTest).status())
            << "outer status " << status;
    }
}

TEST(Pin, EqualUpdatesNotifyAndForwardEveryTime)
{
    Fixture f(sep::Forwarded);
    queue(f.module, 1000, sep::PinUpdate, sep::Streaming, 4, PinUnderTest);
    queue(f.module, 1000, sep::PinUpdate, sep::Streaming, 4, PinUnderTest);
    f.module.processWithEvents(0, 0);
    EXPECT_EQ("P2s2@1000 P2s2@1000 A0,0@1000", f.journal.trace);
    EXPECT_EQ(2u, f.host.callsOf(sep::HostForwardValue).size());
}

TEST(Pin, UpdateEventReachesThePinItNames)
{
    Fixture f(sep::Integer);
    queue(f.module, 1005, sep::PinUpdate, 2, 3, PinUnderTest);
    f.module.processWithEvents(0, 10);
    EXPECT_EQ("A0,5@1000 P2s2@1005 A5,5@1005", f.journal.trace);
    int32_t stored;
    std::memcpy(&stored, f.variable.data(), sizeof stored);
    EXPECT_EQ(3, stored);
    EXPECT_EQ(sep::Streaming, f.module.pin(PinUnderTest).status());
    EXPECT_EQ(sep::Steady, f.module.pin(1).status());
}

TEST(Pin, UpdateOutsideTheTableIsConsumedWithoutEffect)
{
    for (const intptr_t index : {intptr_t{3}, intptr_t{1000}, intptr_t{-1}, intptr_t{INT_MIN}}) {
        Fixture f(sep::Integer);
        queue(f.module, 1003, sep::PinUpdate, sep::Streaming, 1, index);
        f.module.processWithEvents(0, 8);
        EXPECT_EQ("A0,3@1000 A3,5@1003", f.journal.trace) << "index " << index;
        EXPECT_EQ(Untouched, f.variable);
        EXPECT_TRUE(f.host.calls.empty());
        EXPECT_FALSE(f.module.hasPendingEvents());
    }
}

TEST(Pin, InitMakesAStreamingPinSteady)
{
    Fixture f(sep::Integer);
    f.update(sep::Streaming, 1);
    sep::Pin& pin = f.module.pin(PinUnderTest);
    ASSERT_EQ(sep::Streaming, pin.status());
    pin.init(&f.module, 9, sep::Boolean, &f.spare);
    EXPECT_EQ(sep::Steady, pin.status());
    EXPECT_EQ(9, pin.index());
    EXPECT_EQ(static_cast<uint32_t>(sep::Boolean), pin.dataType());
    EXPECT_EQ(&f.spare, pin.variable());
    EXPECT_EQ(&f.module, pin.owner());
}

struct HostCallCase : septest::Row {
    intptr_t answer; // the host's answer to the opcode
    std::function<intptr_t(sep::Pin&)> call; // the pin operation, its result widened
    septest::RecordedCall expected; // descriptor filled in by the test
    intptr_t result; // what the operation returns
};

class PinHostCall : public ::testing::TestWithParam<HostCallCase> { };

TEST_P(PinHostCall, CarriesThePinsIndexAndItsArguments)
{
    const HostCallCase& c = GetParam();
    Fixture f(sep::Integer);
    f.update(sep::Streaming, 1);
    f.host.calls.clear();
    f.host.answers[c.expected.opcode] = c.answer;

    EXPECT_EQ(c.result, c.call(f.module.pin(PinUnderTest)));
    ASSERT_EQ(1u, f.host.calls.size());
    const septest::RecordedCall& call = f.host.calls[0];
    EXPECT_EQ(f.module.descriptorAddress(), call.descriptor);
    EXPECT_EQ(c.expected.opcode, call.opcode);
    EXPECT_EQ(c.expected.index, call.index);
    EXPECT_EQ(c.expected.value, call.value);
    EXPECT_EQ(c.expected.pointer, call.pointer);
    EXPECT_EQ(0u, septest::bitsOf(call.number));
    EXPECT_EQ(sep::Streaming, f.module.pin(PinUnderTest).status()) << "keeps the status";
}

const HostCallCase hostCallCases[] = {
    {"sendStatus", 0x7777, [](sep::Pin& p) { return p.sendStatus(0x12345678, 5); },
        {nullptr, sep::HostReportStatus, PinUnderTest, 5, 0x12345678, 0.0f}, 0x7777},
    {"sendStatusNegative", -3, [](sep::Pin& p) { return p.sendStatus(-1, -2); },
        {nullptr, sep::HostReportStatus, PinUnderTest, -2, -1, 0.0f}, -3},
    {"sendOpcode4", 0x5151, [](sep::Pin& p) { return p.sendOpcode4(99, -3); },
        {nullptr, sep::HostPinOperation, PinUnderTest, -3, 99, 0.0f}, 0x5151},
    {"queryOpcode1Zero", 0, [](sep::Pin& p) -> intptr_t { return p.queryOpcode1(); },
        {nullptr, sep::HostQueryPin, PinUnderTest, 0, 0, 0.0f}, 0},
    {"queryOpcode1One", 1, [](sep::Pin& p) -> intptr_t { return p.queryOpcode1(); },
        {nullptr, sep::HostQueryPin, PinUnderTest, 0, 0, 0.0f}, 1},
    {"queryOpcode1HighByte", 0x100, [](sep::Pin& p) -> intptr_t { return p.queryOpcode1(); },
        {nullptr, sep::HostQueryPin, PinUnderTest, 0, 0, 0.0f}, 1},
    {"queryOpcode1Negative", -1, [](sep::Pin& p) -> intptr_t { return p.queryOpcode1(); },
        {nullptr, sep::HostQueryPin, PinUnderTest, 0, 0, 0.0f}, 1},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, PinHostCall, ::testing::ValuesIn(hostCallCases), septest::RowName());

TEST(Pin, HostCallsWithoutAHostAnswerZero)
{
    Journal journal;
    int32_t variable = 0;
    ProbeModule module(nullptr, journal, {{sep::Forwarded, &variable}});
    module.open();
    sep::Pin& pin = module.pin(0);
    EXPECT_EQ(0, pin.sendStatus(5, 2));
    EXPECT_EQ(0, pin.sendOpcode4(5, 2));
    EXPECT_FALSE(pin.queryOpcode1());
    queue(module, 0, sep::PinUpdate, sep::OneShot, 3, 0);
    module.processWithEvents(0, 0);
    EXPECT_EQ("P0s1@0 A0,0@0", journal.trace) << "a forwarded update still notifies";
}

// currentSample reads the buffer at (clock - the host's buffer start), and
// only inside the block the host announced: any other answer reads nothing.
struct Stream {
    float samples[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    const float* buffer = samples;
};

struct ClockCase : septest::Row {
    uint32_t clock;
    uint32_t bufferStart;
    int32_t blockSize; // as announced; the buffer holds 8 samples
    float expected;
};

class PinCurrentSample : public ::testing::TestWithParam<ClockCase> { };

TEST_P(PinCurrentSample, ReadsTheBufferAtTheClock)
{
    const ClockCase& c = GetParam();
    RecordingHost host;
    host.answers[sep::HostBufferStart] = static_cast<intptr_t>(c.bufferStart);
    Journal journal;
    Stream stream;
    ProbeModule module(
        &RecordingHost::callback, journal, {{sep::Stream, nullptr}, {sep::Stream, &stream.buffer}});
    module.open();
    module.setBlockSize(c.blockSize);
    module.setSampleClock(c.clock);
    host.calls.clear();

    EXPECT_EQ(c.expected, module.pin(1).currentSample()) << c.clock << " - " << c.bufferStart;
    ASSERT_EQ(1u, host.calls.size());
    EXPECT_EQ(sep::HostBufferStart, host.calls[0].opcode);
    EXPECT_EQ(1, host.calls[0].index);
    EXPECT_EQ(0, host.calls[0].value);
    EXPECT_EQ(0, host.calls[0].pointer);
}

const ClockCase clockCases[] = {
    {"ThreeFramesIn", 1000, 997, 8, 13.0f},
    {"AtTheStart", 1000, 1000, 8, 10.0f},
    {"AtTheBlocksLastFrame", 1007, 1000, 8, 17.0f},
    {"StartBeforeTheClocksWrap", 2, 0xFFFFFFFFu, 8, 13.0f},
    {"AcrossTheSignBit", 0x80000005u, 0x7FFFFFFEu, 8, 17.0f},
    {"JustPastTheBlock", 1008, 1000, 8, 0.0f},
    {"PastAShorterBlock", 1005, 1000, 4, 0.0f},
    {"StartAfterTheClock", 999, 1000, 8, 0.0f},
    {"StartFarBeforeTheClock", 0x80001000u, 0x1000u, 8, 0.0f},
    {"StartFarAfterTheClock", 1000, 0xFFFF0000u, 8, 0.0f},
    {"NoBlock", 1000, 1000, 0, 0.0f},
    {"NegativeBlockSize", 1000, 1000, -5, 0.0f},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, PinCurrentSample, ::testing::ValuesIn(clockCases), septest::RowName());

TEST(Pin, CurrentSampleWithoutHostOrBufferIsZero)
{
    Stream stream;
    Stream empty;
    empty.buffer = nullptr;
    {
        Journal journal;
        ProbeModule module(nullptr, journal, {{sep::Stream, &stream.buffer}});
        module.open();
        EXPECT_EQ(0u, septest::bitsOf(module.pin(0).currentSample())) << "no host";
    }
    for (void* variable : {static_cast<void*>(&empty.buffer), static_cast<void*>(nullptr)}) {
        RecordingHost host;
        Journal journal;
        ProbeModule module(&RecordingHost::callback, journal, {{sep::Stream, variable}});
        module.open();
        EXPECT_EQ(0u, septest::bitsOf(module.pin(0).currentSample()))
            << (variable == nullptr ? "no variable" : "no buffer");
    }
}

} // namespace
