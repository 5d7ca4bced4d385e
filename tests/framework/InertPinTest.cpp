// A pin asked for outside the table, before open included, is the instance's
// inert pin: its status reads Steady and its operations do nothing. Hosts may
// process before open, so a routine that reads and reports its pins must not
// need a guard of its own.
#include "RecordingHost.h"
#include "support/TestSupport.h"

#include <sep/ModuleBase.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using septest::RecordingHost;

// Reads the status of every input in its routine and reports the highest as
// the output's status whenever it changed, as a module written from the
// author's guide does; and records what it read and what each call answered.
class ReportingModule : public sep::ModuleBase {
public:
    enum PinIndex : int32_t { In, Level, Thru, Out, PinCount };

    explicit ReportingModule(sep::HostCallback callback)
        : ModuleBase(callback)
    {
        declarePins(Pins);
        setProcessRoutine(&ReportingModule::report);
    }

    void report(int32_t, int32_t)
    {
        int32_t highest = sep::Steady;
        for (int32_t i = In; i < Out; ++i) {
            reads.push_back(pin(i).status());
            if (pin(i).status() > highest)
                highest = pin(i).status();
        }
        if (highest != reported) {
            answers.push_back(pin(Out).sendStatus(static_cast<intptr_t>(sampleClock()), highest));
            reported = highest;
        }
    }

    void onPinChange(sep::Pin& pin) override { notified.push_back(pin.index()); }

    const float* in = nullptr;
    int32_t level = 0;
    float* out = nullptr;
    int32_t reported = sep::Steady;
    std::vector<int32_t> reads;
    std::vector<intptr_t> answers;
    std::vector<int32_t> notified;

    static const sep::PinRow Pins[PinCount];
};

const sep::PinRow ReportingModule::Pins[PinCount] = {
    {"in", sep::PinInput, sep::bind<sep::Stream, &ReportingModule::in>},
    {"level", sep::PinInput, sep::bind<sep::Integer, &ReportingModule::level>, "7"},
    {"thru", sep::PinInput, sep::bind<sep::Forwarded>, "0"},
    {"out", sep::PinOutput, sep::bind<sep::Stream, &ReportingModule::out>},
};

// What an inert pin is, whichever index gave it.
void expectInert(sep::Pin& pin, RecordingHost& host, const std::string& which)
{
    const size_t callsBefore = host.calls.size();
    EXPECT_TRUE(pin.inert()) << which;
    EXPECT_EQ(sep::Steady, pin.status()) << which;
    EXPECT_EQ(nullptr, pin.owner()) << which;
    EXPECT_EQ(nullptr, pin.variable()) << which;
    EXPECT_EQ(-1, pin.index()) << which;

    pin.update(sep::Streaming, 5);
    pin.update(sep::OneShot, 6);
    pin.store(7);
    EXPECT_EQ(0, pin.sendStatus(100, sep::Streaming)) << which;
    EXPECT_EQ(0, pin.sendOpcode4(100, 3)) << which;
    EXPECT_FALSE(pin.queryOpcode1()) << which;
    EXPECT_EQ(0u, septest::bitsOf(pin.currentSample())) << which;

    EXPECT_EQ(sep::Steady, pin.status()) << which << ": an update changes nothing";
    EXPECT_EQ(callsBefore, host.calls.size()) << which << ": no call reaches the host";
}

TEST(InertPin, AProcessCallBeforeOpenReadsEveryPinSteadyAndReportsNothing)
{
    RecordingHost host;
    host.answers[sep::HostSampleTime] = 500;
    host.answers[sep::HostReportStatus] = 1;
    ReportingModule module(&RecordingHost::callback);
    float in[8] = {};
    float out[8] = {};
    module.in = in;
    module.out = out;
    module.reported = -1; // so that the routine reports what it reads

    ASSERT_EQ(0, module.pinCount()) << "no table before open";
    module.processWithEvents(0, 8);
    module.processWithEvents(0, 0);

    EXPECT_EQ(std::vector<int32_t>(6, sep::Steady), module.reads) << "3 inputs, 2 runs";
    EXPECT_EQ(std::vector<intptr_t>{0}, module.answers) << "the report answered 0";
    EXPECT_TRUE(host.calls.empty()) << "and reached nobody";
    EXPECT_TRUE(module.notified.empty());
    EXPECT_EQ(0, module.level) << "no default stored before open";
}

TEST(InertPin, AfterOpenTheSameRoutineReportsThroughTheHost)
{
    RecordingHost host;
    host.answers[sep::HostSampleTime] = 500;
    host.answers[sep::HostReportStatus] = 1;
    ReportingModule module(&RecordingHost::callback);
    module.processWithEvents(0, 4); // before open: nothing to report
    module.open();
    host.calls.clear();

    sep::EventRecord streaming{504, sep::PinUpdate, sep::Streaming, 0, ReportingModule::In};
    module.queueEvent(&streaming);
    module.processWithEvents(0, 8);

    ASSERT_EQ(1u, host.calls.size());
    EXPECT_EQ(sep::HostReportStatus, host.calls[0].opcode);
    EXPECT_EQ(ReportingModule::Out, host.calls[0].index);
    EXPECT_EQ(sep::Streaming, host.calls[0].value);
    EXPECT_EQ(504, host.calls[0].pointer);
    EXPECT_EQ(std::vector<intptr_t>{1}, module.answers);
    EXPECT_EQ(std::vector<int32_t>{ReportingModule::In}, module.notified);
    EXPECT_EQ(7, module.level) << "open stored the default";
}

TEST(InertPin, BeforeOpenEveryIndexGivesTheInertPin)
{
    RecordingHost host;
    ReportingModule module(&RecordingHost::callback);
    for (int32_t index : {0, 1, 3, 4, -1, INT_MIN, INT_MAX})
        expectInert(module.pin(index), host, "pin(" + std::to_string(index) + ")");
}

TEST(InertPin, AfterOpenIndicesOutsideTheTableGiveTheInertPinAndTheTableIsUntouched)
{
    RecordingHost host;
    host.answers[sep::HostPinCount] = 6; // pins 4 and 5 copy pin 3
    ReportingModule module(&RecordingHost::callback);
    module.open();
    ASSERT_EQ(6, module.pinCount());
    host.calls.clear();

    for (int32_t index : {6, 7, -1, INT_MIN, INT_MAX})
        expectInert(module.pin(index), host, "pin(" + std::to_string(index) + ")");
    EXPECT_EQ(&module.pin(-1), &module.pin(6)) << "one inert pin per instance";

    for (int32_t index = 0; index < module.pinCount(); ++index) {
        EXPECT_FALSE(module.pin(index).inert()) << index;
        EXPECT_EQ(index, module.pin(index).index());
        EXPECT_EQ(&module, module.pin(index).owner()) << index;
    }
    module.pin(ReportingModule::Level).update(sep::Streaming, 9);
    EXPECT_EQ(9, module.level);
    EXPECT_EQ(sep::Streaming, module.pin(ReportingModule::Level).status());
    EXPECT_EQ(std::vector<int32_t>{ReportingModule::Level}, module.notified);
}

TEST(InertPin, InstancesDoNotShareTheirInertPin)
{
    ReportingModule first(nullptr);
    ReportingModule second(nullptr);
    EXPECT_NE(&first.pin(-1), &second.pin(-1));
}

} // namespace
