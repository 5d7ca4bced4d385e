// The module's own calls for later sample times, data events, and what
// destruction does with everything still queued.
#include "LiveAllocations.h"
#include "ProbeModule.h"
#include "RecordingHost.h"

#include "support/TableRow.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using septest::Journal;
using septest::ProbeModule;
using septest::queue;

TEST(DeferredCall, RunsOnceAtItsStampBetweenTheFramesAroundIt)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    module.setSampleClock(1000);
    module.scheduleCall(1005, &ProbeModule::deferred);
    EXPECT_TRUE(module.hasPendingEvents());

    module.processWithEvents(16, 64);
    module.processWithEvents(16, 64);
    EXPECT_EQ("A16,5@1000 C@1005 A21,59@1005 A16,64@1064", journal.trace);
    EXPECT_FALSE(module.hasPendingEvents());
}

TEST(DeferredCall, RunsAfterAnEventAlreadyQueuedForTheSameStamp)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    queue(module, 5, sep::DataEvent, 1);
    module.scheduleCall(5, &ProbeModule::deferred);
    queue(module, 5, sep::DataEvent, 2);
    module.processWithEvents(0, 8);
    EXPECT_EQ("A0,5@0 D1@5 C@5 D2@5 A5,3@5", journal.trace);
}

TEST(DeferredCall, ScheduledFromInsideOneRunsInTheSameProcessCall)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    int runs = 0;
    module.afterDeferred = [&] {
        if (++runs == 1)
            module.scheduleCall(module.sampleClock() + 2, &ProbeModule::deferred);
    };
    module.scheduleCall(3, &ProbeModule::deferred);
    module.processWithEvents(0, 8);
    EXPECT_EQ("A0,3@0 C@3 A3,2@3 C@5 A5,3@5", journal.trace);
}

TEST(DeferredCall, AcrossTheClocksWrapKeepsItsExactSample)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    module.setSampleClock(0xFFFFFFFEu);
    module.scheduleCall(1, &ProbeModule::deferred);
    queue(module, 0xFFFFFFFFu, sep::DataEvent, 1);
    module.processWithEvents(0, 8);
    EXPECT_EQ("A0,1@4294967294 D1@4294967295 A1,2@4294967295 C@1 A3,5@1", journal.trace);
    EXPECT_EQ(6u, module.sampleClock());
}

struct DataCase : septest::Row {
    int32_t param1;
    int32_t param2;
    uint16_t shortWord;
};

class DataEvent : public ::testing::TestWithParam<DataCase> { };

TEST_P(DataEvent, PassesTheWordAndTheLow16BitsOfParam2)
{
    const DataCase& c = GetParam();
    Journal journal;
    ProbeModule module(nullptr, journal);
    queue(module, 2, sep::DataEvent, c.param1, c.param2, 0x5555);
    module.processWithEvents(0, 4);
    EXPECT_EQ("A0,2@0 D" + std::to_string(c.param1) + "@2 A2,2@2", journal.trace);
    ASSERT_EQ(1u, journal.shortWords.size());
    EXPECT_EQ(c.shortWord, journal.shortWords[0]) << "param2 " << c.param2;
    EXPECT_EQ(std::vector<uint32_t>{2}, journal.dataStamps);
}

const DataCase dataCases[] = {
    {"HighWordSet", 7, (1 << 16) + 5, 5},
    {"AllBitsSet", -123456, -1, 0xFFFF},
    {"OnlyHighBits", INT_MIN, 0x7FFF0000, 0},
    {"LowWordSignBit", INT_MAX, 0x8000, 0x8000},
};

INSTANTIATE_TEST_SUITE_P(Cases, DataEvent, ::testing::ValuesIn(dataCases), septest::RowName());

TEST(Destruction, ReleasesQueuedEventsAndDeferredCallsWithoutRunningThem)
{
    septest::RecordingHost host;
    host.answers[sep::HostPinCount] = 3;
    Journal journal;
    int32_t variable = 0;
    const std::vector<ProbeModule::PinSpec> specs = {{sep::Integer, &variable}};
    const long before = septest::liveAllocations();
    auto* module = new ProbeModule(&septest::RecordingHost::callback, journal, specs);
    module->open();
    module->scheduleCall(40, &ProbeModule::deferred);
    queue(*module, 10, sep::DataEvent, 1);
    queue(*module, 20, sep::PinUpdate, sep::Streaming, 9, 0);
    queue(*module, 30, sep::DeferredCallEvent, 0, 0, 0x1234567);
    module->scheduleCall(40, &ProbeModule::deferred);
    module->processWithEvents(0, 5);
    host.calls.clear();
    journal.trace.clear();

    delete module;
    EXPECT_EQ("~", journal.trace) << "nothing queued is applied";
    EXPECT_EQ(0, variable);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(septest::liveAllocationsAre(before));
}

} // namespace
