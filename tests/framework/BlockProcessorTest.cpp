// The block processor seen from the routine's side: which runs it makes, in
// which order, and where between them each event is applied.
#include "LiveAllocations.h"
#include "ProbeModule.h"
#include "RecordingHost.h"
#include "support/TableRow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using septest::Journal;
using septest::ProbeModule;
using septest::queue;

constexpr uint32_t S = 1000; // the clock when the process call starts
constexpr int32_t O = 16; // the host's start offset

struct QueuedEvent {
    int32_t at; // time stamp relative to S; may be negative (stale)
    int32_t kind;
    int32_t id; // param1, which a DataEvent shows in the trace
    intptr_t param3;
};

QueuedEvent data(int32_t at, int32_t id) { return {at, sep::DataEvent, id, 0}; }
QueuedEvent ofKind(int32_t at, int32_t kind, intptr_t param3 = 0) { return {at, kind, 0, param3}; }

struct SplitCase : septest::Row {
    int32_t frames;
    std::vector<QueuedEvent> events;
    const char* trace;
    uint32_t clockAfter;
    bool pendingAfter;
};

class BlockSplit : public ::testing::TestWithParam<SplitCase> { };

TEST_P(BlockSplit, RunsAndEventsComeInOrder)
{
    const SplitCase& c = GetParam();
    Journal journal;
    ProbeModule module(nullptr, journal);
    module.setSampleClock(S);
    for (const QueuedEvent& e : c.events)
        queue(module, S + static_cast<uint32_t>(e.at), e.kind, e.id, 0, e.param3);

    module.processWithEvents(O, c.frames);

    EXPECT_EQ(c.trace, journal.trace);
    EXPECT_EQ(c.clockAfter, module.sampleClock());
    EXPECT_EQ(c.pendingAfter, module.hasPendingEvents());
}

const SplitCase splitCases[] = {
    {"EmptyQueue", 64, {}, "A16,64@1000", S + 64, false},
    {"EventAtStart", 64, {data(0, 1)}, "D1@1000 A16,64@1000", S + 64, false},
    {"EventInside", 64, {data(5, 1)}, "A16,5@1000 D1@1005 A21,59@1005", S + 64, false},
    {"EventOnLastFrame", 64, {data(63, 1)}, "A16,63@1000 D1@1063 A79,1@1063", S + 64, false},
    {"EventAtEnd", 64, {data(64, 1)}, "A16,64@1000", S + 64, true},
    {"EventFarLater", 64, {data(100000, 1)}, "A16,64@1000", S + 64, true},
    {"TwoAtOneStamp", 64, {data(5, 1), data(5, 2)}, "A16,5@1000 D1@1005 D2@1005 A21,59@1005",
        S + 64, false},
    {"InsideAndBeyond", 64, {data(5, 1), data(64, 2), data(70, 3)},
        "A16,5@1000 D1@1005 A21,59@1005", S + 64, true},
    {"KindOneCuts", 64, {ofKind(5, 1)}, "A16,5@1000 A21,59@1005", S + 64, false},
    {"HostDeferredCallWithGarbageAddressCuts", 64, {ofKind(5, sep::DeferredCallEvent, 0x1234567)},
        "A16,5@1000 A21,59@1005", S + 64, false},
    {"UnknownKindsCut", 64, {ofKind(5, 99), ofKind(9, -1)}, "A16,5@1000 A21,4@1005 A25,55@1009",
        S + 64, false},
    {"PinUpdateBeforeOpenCuts", 64, {ofKind(5, sep::PinUpdate, 0)}, "A16,5@1000 A21,59@1005",
        S + 64, false},
    {"ZeroFramesAppliesEverything", 0, {data(0, 1), data(3, 2), data(100000, 3)},
        "D1@1000 D2@1000 D3@1000 A16,0@1000", S, false},
    {"NegativeFramesAreZero", -5, {data(3, 1)}, "D1@1000 A16,0@1000", S, false},
    {"NegativeFramesEmptyQueue", -2147483647 - 1, {}, "A16,0@1000", S, false},
    {"StaleAppliedAtOnce", 64, {data(-10, 1)}, "D1@1000 A16,64@1000", S + 64, false},
    {"StaleThenInside", 64, {data(-10, 1), data(5, 2)}, "D1@1000 A16,5@1000 D2@1005 A21,59@1005",
        S + 64, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, BlockSplit, ::testing::ValuesIn(splitCases), septest::RowName());

TEST(BlockProcessor, EventAtTheEndIsAppliedBeforeTheNextBlocksFirstFrame)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    module.setSampleClock(S);
    queue(module, S + 64, sep::DataEvent, 1);
    module.processWithEvents(O, 64);
    journal.trace.clear();

    module.processWithEvents(0, 8);
    EXPECT_EQ("D1@1064 A0,8@1064", journal.trace);
    EXPECT_FALSE(module.hasPendingEvents());
}

TEST(BlockProcessor, EventFarLaterWaitsUntouchedForItsBlock)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    module.setSampleClock(S);
    queue(module, S + 10 * 64 + 7, sep::DataEvent, 1);
    for (int block = 0; block < 10; ++block) {
        journal.trace.clear();
        module.processWithEvents(O, 64);
        char expected[32];
        std::snprintf(expected, sizeof expected, "A16,64@%u", S + 64 * block);
        ASSERT_EQ(expected, journal.trace) << "block " << block;
        ASSERT_TRUE(module.hasPendingEvents());
    }
    journal.trace.clear();
    module.processWithEvents(O, 64);
    EXPECT_EQ("A16,7@1640 D1@1647 A23,57@1647", journal.trace);
}

TEST(BlockProcessor, QueueOrdersByStampAndKeepsArrivalOrderOfEqualStamps)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    queue(module, 10, sep::DataEvent, 1);
    queue(module, 5, sep::DataEvent, 2);
    queue(module, 10, sep::DataEvent, 3);
    queue(module, 7, sep::DataEvent, 4);

    module.processWithEvents(O, 20);
    EXPECT_EQ("A16,5@0 D2@5 A21,2@5 D4@7 A23,3@7 D1@10 D3@10 A26,10@10", journal.trace);
}

// The queue drains from the head and refills at the tail and in between;
// its order must hold through every mix of the two.
TEST(BlockProcessor, QueueStaysOrderedAsItDrainsAndRefills)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    queue(module, 10, sep::DataEvent, 1);
    queue(module, 20, sep::DataEvent, 2);
    module.processWithEvents(0, 15);
    EXPECT_EQ("A0,10@0 D1@10 A10,5@10", journal.trace);

    journal.trace.clear();
    queue(module, 30, sep::DataEvent, 3);
    queue(module, 25, sep::DataEvent, 4);
    queue(module, 20, sep::DataEvent, 5);
    module.processWithEvents(0, 20);
    EXPECT_EQ("A0,5@15 D2@20 D5@20 A5,5@20 D4@25 A10,5@25 D3@30 A15,5@30", journal.trace);

    journal.trace.clear();
    queue(module, 40, sep::DataEvent, 6);
    queue(module, 38, sep::DataEvent, 7);
    queue(module, 40, sep::DataEvent, 8);
    module.processWithEvents(0, 10);
    EXPECT_EQ("A0,3@35 D7@38 A3,2@38 D6@40 D8@40 A5,5@40", journal.trace);
}

TEST(BlockProcessor, EventThatSwitchesTheRoutineHandsItTheRestOfTheBlock)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    module.afterDataEvent = [&](int32_t) { module.setProcessRoutine(&ProbeModule::routineB); };
    module.setSampleClock(S);
    queue(module, S + 5, sep::DataEvent, 1);

    module.processWithEvents(O, 64);
    module.processWithEvents(O, 8);
    EXPECT_EQ("A16,5@1000 D1@1005 B21,59@1005 B16,8@1064", journal.trace);
}

struct RequeueCase : septest::Row {
    int32_t at; // stamp of the event queued while event 1 (at S + 5) is applied
    const char* trace; // F = 64
    bool pendingAfter;
};

class EventQueuedDuringApplication : public ::testing::TestWithParam<RequeueCase> { };

TEST_P(EventQueuedDuringApplication, TakesPartInTheSameCallWhenDue)
{
    const RequeueCase& c = GetParam();
    Journal journal;
    ProbeModule module(nullptr, journal);
    module.afterDataEvent = [&](int32_t word) {
        if (word == 1)
            queue(module, S + static_cast<uint32_t>(c.at), sep::DataEvent, 2);
    };
    module.setSampleClock(S);
    queue(module, S + 5, sep::DataEvent, 1);

    module.processWithEvents(O, 64);
    EXPECT_EQ(c.trace, journal.trace);
    EXPECT_EQ(c.pendingAfter, module.hasPendingEvents());
}

const RequeueCase requeueCases[] = {
    {"Later", 9, "A16,5@1000 D1@1005 A21,4@1005 D2@1009 A25,55@1009", false},
    {"SameStamp", 5, "A16,5@1000 D1@1005 D2@1005 A21,59@1005", false},
    {"AlreadyPassed", 2, "A16,5@1000 D1@1005 D2@1005 A21,59@1005", false},
    {"AtTheEnd", 64, "A16,5@1000 D1@1005 A21,59@1005", true},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, EventQueuedDuringApplication, ::testing::ValuesIn(requeueCases), septest::RowName());

TEST(BlockProcessor, ResumeRaisesPassedStampsToTheHostTimeAndKeepsTheirOrder)
{
    septest::RecordingHost host;
    host.answers[sep::HostSampleTime] = 100;
    Journal journal;
    ProbeModule module(&septest::RecordingHost::callback, journal);
    queue(module, 100, sep::DataEvent, 2);
    queue(module, 90, sep::DataEvent, 1);
    queue(module, 110, sep::DataEvent, 3);

    module.resume();
    EXPECT_EQ(100u, module.sampleClock());
    EXPECT_EQ("", journal.trace) << "resume applies nothing";
    ASSERT_EQ(1u, host.calls.size());
    EXPECT_EQ(sep::HostSampleTime, host.calls[0].opcode);

    module.processWithEvents(O, 20);
    EXPECT_EQ("D1@100 D2@100 A16,10@100 D3@110 A26,10@110", journal.trace);
    EXPECT_EQ((std::vector<uint32_t>{100, 100, 110}), journal.dataStamps)
        << "the raised events carry the new time";
}

TEST(BlockProcessor, ResumeMovesTheClockBackwardsWithoutTouchingLaterEvents)
{
    septest::RecordingHost host;
    host.answers[sep::HostSampleTime] = 50;
    Journal journal;
    ProbeModule module(&septest::RecordingHost::callback, journal);
    module.setSampleClock(S);
    queue(module, S + 3, sep::DataEvent, 1);

    module.resume();
    module.processWithEvents(O, 2000);
    EXPECT_EQ("A16,953@50 D1@1003 A969,1047@1003", journal.trace);
}

TEST(BlockProcessor, PendingEventsFollowTheQueue)
{
    Journal journal;
    ProbeModule module(nullptr, journal);
    EXPECT_FALSE(module.hasPendingEvents());
    queue(module, 3, sep::DataEvent, 1);
    EXPECT_TRUE(module.hasPendingEvents());
    module.processWithEvents(0, 3);
    EXPECT_TRUE(module.hasPendingEvents()) << "due at the end: not applied yet";
    module.processWithEvents(0, 1);
    EXPECT_FALSE(module.hasPendingEvents());
}

TEST(BlockProcessor, AppliedEventsAreKeptForTheNextQueueingAndReleasedWithTheModule)
{
    Journal journal;
    const long before = septest::liveAllocations();
    auto* module = new ProbeModule(nullptr, journal);
    const long empty = septest::liveAllocations();
    queue(*module, 5, sep::DataEvent, 1);
    queue(*module, 5, 1);
    queue(*module, 9, sep::DeferredCallEvent, 0, 0, 0x1234567);
    module->scheduleCall(7, &ProbeModule::deferred);
    EXPECT_TRUE(septest::liveAllocationsAre(empty + 5)) << "four nodes and one deferred call";

    module->processWithEvents(0, 16);
    EXPECT_EQ("A0,5@0 D1@5 A5,2@5 C@7 A7,2@7 A9,7@9", journal.trace);
    EXPECT_TRUE(septest::liveAllocationsAre(empty + 5)) << "applied, kept";

    const long calls = septest::allocatorCalls();
    queue(*module, 20, sep::DataEvent, 2);
    queue(*module, 21, 1);
    module->scheduleCall(22, &ProbeModule::deferred);
    queue(*module, 23, sep::DataEvent, 3);
    module->processWithEvents(16, 16);
    EXPECT_EQ(calls, septest::allocatorCalls()) << "the kept nodes and call were reused";
    EXPECT_EQ("A0,5@0 D1@5 A5,2@5 C@7 A7,2@7 A9,7@9 A16,4@16 D2@20 A20,1@20 A21,1@21 C@22 "
              "A22,1@22 D3@23 A23,9@23",
        journal.trace);

    delete module;
    EXPECT_TRUE(septest::liveAllocationsAre(before));
}

// The expected trace of one process call, derived from the contract: the
// runs cover [offset, offset + frames) once, in order, cut at every stamp
// inside the block, and each event due inside it is applied with the clock
// at its stamp. `stamps` are relative to `start`, sorted, one event each,
// their ids 1, 2, ... in this order.
std::string expectedTrace(
    uint32_t start, int32_t offset, int32_t frames, const std::vector<int32_t>& stamps)
{
    std::string trace;
    char token[64];
    int32_t position = 0;
    auto add = [&](const char* text) {
        if (!trace.empty())
            trace += ' ';
        trace += text;
    };
    for (size_t i = 0; i < stamps.size() && stamps[i] < frames; ++i) {
        if (stamps[i] > position) {
            std::snprintf(token, sizeof token, "A%d,%d@%u", offset + position, stamps[i] - position,
                start + static_cast<uint32_t>(position));
            add(token);
            position = stamps[i];
        }
        std::snprintf(token, sizeof token, "D%d@%u", static_cast<int>(i + 1),
            start + static_cast<uint32_t>(position));
        add(token);
    }
    std::snprintf(token, sizeof token, "A%d,%d@%u", offset + position, frames - position,
        start + static_cast<uint32_t>(position));
    add(token);
    return trace;
}

// Every offset of a small block, and every pair of offsets, with the block
// placed at ordinary clock values and across the wrap of the 32-bit clock.
TEST(BlockProcessorSweep, EventsAtEveryOffsetOfASmallBlock)
{
    constexpr int32_t F = 8;
    constexpr int32_t offset = 3;
    for (uint32_t start : {1000u, 0xFFFFFFFCu, 0x7FFFFFFEu, 0u}) {
        for (int32_t first = 0; first <= F; ++first) {
            for (int32_t second = first; second <= F + 1; ++second) {
                Journal journal;
                ProbeModule module(nullptr, journal);
                module.setSampleClock(start);
                // Distinct stamps are queued in reverse, so the queue must sort
                // them; equal ones in order, which the queue must keep.
                if (first < second) {
                    queue(module, start + static_cast<uint32_t>(second), sep::DataEvent, 2);
                    queue(module, start + static_cast<uint32_t>(first), sep::DataEvent, 1);
                } else {
                    queue(module, start + static_cast<uint32_t>(first), sep::DataEvent, 1);
                    queue(module, start + static_cast<uint32_t>(second), sep::DataEvent, 2);
                }

                module.processWithEvents(offset, F);
                ASSERT_EQ(expectedTrace(start, offset, F, {first, second}), journal.trace)
                    << "start " << start << ", events at +" << first << " and +" << second;
                ASSERT_EQ(start + F, module.sampleClock());
                ASSERT_EQ(second >= F, module.hasPendingEvents());
            }
        }
    }
}

} // namespace
