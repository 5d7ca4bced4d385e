// The module base through its descriptor, as the dispatch and process entries
// reach it: defaults, settings, the dispatcher's answers, close and
// destruction, and the one way to the host.
#include "LiveAllocations.h"
#include "ProbeModule.h"
#include "RecordingHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using septest::Journal;
using septest::ProbeModule;
using septest::RecordingHost;

int32_t dispatch(sep::ModuleBase& module, int32_t opcode, int32_t index = 0, int32_t value = 0,
    intptr_t pointer = 0, float number = 0.0f)
{
    sep::ModuleDescriptor* descriptor = module.descriptorAddress();
    return descriptor->dispatchEntry(descriptor, opcode, index, value, pointer, number);
}

TEST(ModuleBase, NewInstanceHasTheDefaults)
{
    sep::ModuleBase base(nullptr);
    EXPECT_EQ(44100.0f, base.sampleRate());
    EXPECT_EQ(1024, base.blockSize());
    EXPECT_EQ(0u, base.sampleClock());
    EXPECT_FALSE(base.hasPendingEvents());
    EXPECT_EQ(0, base.pinCount());
    EXPECT_EQ(&base, base.descriptorAddress()->instance);
}

TEST(ModuleBase, BaseAloneAnswersAsAModuleWithoutPins)
{
    RecordingHost host;
    host.answers[sep::HostPinCount] = 3;
    sep::ModuleBase base(&RecordingHost::callback);
    unsigned char record[32];
    std::memset(record, 0xA5, sizeof record);
    const intptr_t pointer = reinterpret_cast<intptr_t>(record);

    EXPECT_EQ(0, dispatch(base, sep::DispatchOpen));
    EXPECT_EQ(0, base.pinCount());
    for (const int32_t opcode : {sep::DispatchOpcode4, sep::DispatchOpcode5,
             sep::DispatchDescribePin, sep::DispatchDescribeModule})
        EXPECT_EQ(0, dispatch(base, opcode, 0, 0, pointer)) << opcode;
    for (const unsigned char byte : record)
        ASSERT_EQ(0xA5, byte);

    sep::ModuleDescriptor* descriptor = base.descriptorAddress();
    descriptor->processEntry(descriptor, 0, 64);
    EXPECT_EQ(64u, base.sampleClock());
    EXPECT_EQ(1, dispatch(base, sep::DispatchIsIdle));
}

TEST(ModuleBase, SampleRateComesFromTheFloatOnly)
{
    const float rates[] = {48000.0f, 0.0f, -0.0f, -44100.0f, std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    for (const float rate : rates) {
        sep::ModuleBase base(nullptr);
        EXPECT_EQ(0, dispatch(base, sep::DispatchSetSampleRate, 7, 512, 9, rate));
        EXPECT_EQ(septest::bitsOf(rate), septest::bitsOf(base.sampleRate()));
        EXPECT_EQ(1024, base.blockSize()) << "the value argument is not the block size";
    }
}

TEST(ModuleBase, BlockSizeComesFromTheValueOnly)
{
    for (const int32_t frames : {512, 0, -5, INT_MIN, INT_MAX}) {
        sep::ModuleBase base(nullptr);
        EXPECT_EQ(0, dispatch(base, sep::DispatchSetBlockSize, 7, frames, 9, 96000.0f));
        EXPECT_EQ(frames, base.blockSize());
        EXPECT_EQ(44100.0f, base.sampleRate()) << "the float is not the sample rate";
    }
}

TEST(ModuleBase, BoolAnswersBecomeOneOrZeroAndPointersPassUnchanged)
{
    for (const bool answer : {true, false}) {
        Journal journal;
        int32_t variable = 0;
        ProbeModule module(nullptr, journal, {{sep::Integer, &variable}});
        module.answersOpcode4 = answer;
        module.answersOpcode5 = answer;
        module.answersDescribeModule = answer;
        sep::ModuleInfo info{};
        sep::PinDescription description{};

        EXPECT_EQ(answer ? 1 : 0, dispatch(module, sep::DispatchOpcode4, 3, 4, 0x4444));
        EXPECT_EQ(answer ? 1 : 0, dispatch(module, sep::DispatchOpcode5, 3, 4, -5));
        EXPECT_EQ(answer ? 1 : 0,
            dispatch(module, sep::DispatchDescribeModule, 3, 4, reinterpret_cast<intptr_t>(&info)));
        EXPECT_EQ(1,
            dispatch(
                module, sep::DispatchDescribePin, 0, 4, reinterpret_cast<intptr_t>(&description)));
        EXPECT_EQ(&variable, description.variableAddress);
        EXPECT_EQ(0,
            dispatch(
                module, sep::DispatchDescribePin, 1, 4, reinterpret_cast<intptr_t>(&description)));
        EXPECT_EQ(std::vector<intptr_t>{0x4444}, journal.opcode4Arguments);
        EXPECT_EQ(std::vector<intptr_t>{-5}, journal.opcode5Arguments);
    }
}

TEST(ModuleBase, QueueResumeAndIdleOpcodes)
{
    RecordingHost host;
    host.answers[sep::HostSampleTime] = 40;
    Journal journal;
    ProbeModule module(&RecordingHost::callback, journal);
    EXPECT_EQ(1, dispatch(module, sep::DispatchIsIdle));

    septest::HostEventRecord record{30, sep::DataEvent, 1, 0, 0};
    EXPECT_EQ(0,
        dispatch(module, sep::DispatchQueueEvent, 5, 6, reinterpret_cast<intptr_t>(&record), 7.0f));
    // The host may reuse its record at once.
    record = {10, sep::DataEvent, 2, 0, 0};
    EXPECT_EQ(0, dispatch(module, sep::DispatchIsIdle));

    EXPECT_EQ(0, dispatch(module, sep::DispatchResume, 5, 6, 7, 8.0f));
    EXPECT_EQ(40u, module.sampleClock());
    module.processWithEvents(0, 4);
    EXPECT_EQ("D1@40 A0,4@40", journal.trace);
    EXPECT_EQ(1, dispatch(module, sep::DispatchIsIdle));
}

TEST(ModuleBase, OpcodesOutsideTheTableCallNothing)
{
    RecordingHost host;
    Journal journal;
    ProbeModule module(&RecordingHost::callback, journal, {{sep::Integer, nullptr}});
    module.answersOpcode4 = module.answersOpcode5 = module.answersDescribeModule = true;
    for (const int32_t opcode : {11, 12, 14, 255, 1000, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(0, dispatch(module, opcode, 0, 1, 0, 2.0f)) << opcode;
    EXPECT_EQ("", journal.trace);
    EXPECT_TRUE(journal.describeAsked.empty());
    EXPECT_TRUE(journal.opcode4Arguments.empty());
    EXPECT_TRUE(journal.opcode5Arguments.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(1024, module.blockSize());
    EXPECT_EQ(44100.0f, module.sampleRate());
}

TEST(ModuleBase, DispatchOfCloseClosesButDestroysNothing)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    EXPECT_EQ(0, module.dispatch(sep::DispatchClose, 0, 0, 0, 0.0f));
    EXPECT_EQ("close", journal.trace);
    module.processWithEvents(0, 2);
    EXPECT_EQ("close A0,2@0", journal.trace);
}

TEST(ModuleBase, CloseThroughTheEntryClosesOnceThenDestroys)
{
    Journal journal;
    const long before = septest::liveAllocations();
    auto* module = new ProbeModule(nullptr, journal);
    module->open();
    septest::queue(*module, 100, sep::DataEvent, 1);
    module->scheduleCall(200, &ProbeModule::deferred);
    EXPECT_EQ(1, dispatch(*module, sep::DispatchClose, 5, 6, 7, 8.0f));
    EXPECT_EQ("close ~", journal.trace);
    EXPECT_TRUE(septest::liveAllocationsAre(before)) << "the instance and all it held are released";
}

TEST(ModuleBase, HostCallWithoutACallbackAnswersZeroForEveryOpcode)
{
    sep::ModuleBase base(nullptr);
    EXPECT_FALSE(base.hasHost());
    for (int32_t opcode = -1; opcode <= 20; ++opcode)
        EXPECT_EQ(0, base.hostCall(opcode, 1, 2, 3, 4.0f)) << opcode;
}

TEST(ModuleBase, HostCallNamesTheDescriptorAndPassesEverythingUnchanged)
{
    RecordingHost host;
    host.answers[42] = -7;
    Journal journal;
    ProbeModule module(&RecordingHost::callback, journal);
    EXPECT_EQ(-7, module.hostCall(42, -1, INT_MIN, 0x7FFFFFFF, -2.5f));
    ASSERT_EQ(1u, host.calls.size());
    const septest::RecordedCall& call = host.calls[0];
    EXPECT_EQ(module.descriptorAddress(), call.descriptor);
    EXPECT_NE(static_cast<void*>(&module), static_cast<void*>(call.descriptor));
    EXPECT_EQ(42, call.opcode);
    EXPECT_EQ(-1, call.index);
    EXPECT_EQ(INT_MIN, call.value);
    EXPECT_EQ(0x7FFFFFFF, call.pointer);
    EXPECT_EQ(-2.5f, call.number);
}

} // namespace
