// A process call runs on the host's audio thread and must not call the
// allocator: applied events and deferred calls are kept by the instance and
// reused by the next queueing, and what the instance holds stays bounded by
// the most events it ever had alive at once.
#include "LiveAllocations.h"
#include "ProbeModule.h"

#include "support/TableRow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using septest::Journal;
using septest::ProbeModule;
using septest::queue;

constexpr int32_t Frames = 256;

// How the module itself adds to the host's events while they are applied.
enum class Reaction {
    None,
    ScheduleOnPinChange, // every pin update schedules a call one frame later
    RescheduleFromCall, // the deferred routine schedules itself again, 3 frames on
    QueueFromDataEvent, // a data event queues another, later in the block
};

struct WarmCase : septest::Row {
    int32_t updatesPerBlock;
    bool sameStamp; // all of a block's updates due at one sample
    Reaction reaction;
};

class Reacting {
public:
    Reacting(ProbeModule& module, Reaction reaction)
        : module(module)
    {
        switch (reaction) {
        case Reaction::None:
            break;
        case Reaction::ScheduleOnPinChange:
            module.afterPinChange = [this](sep::Pin&) {
                this->module.scheduleCall(this->module.sampleClock() + 1, &ProbeModule::deferred);
            };
            break;
        case Reaction::RescheduleFromCall:
            module.afterDeferred = [this] {
                this->module.scheduleCall(this->module.sampleClock() + 3, &ProbeModule::deferred);
            };
            module.scheduleCall(module.sampleClock(), &ProbeModule::deferred);
            break;
        case Reaction::QueueFromDataEvent:
            module.afterDataEvent = [this](int32_t word) {
                if (word == 1)
                    queue(this->module, this->module.sampleClock() + 1, sep::DataEvent, 2);
            };
            break;
        }
    }

private:
    ProbeModule& module;
};

// Queues a block's worth of host events, spread over it or all at one sample.
void queueBlock(ProbeModule& module, const WarmCase& test, uint32_t start)
{
    for (int32_t e = 0; e < test.updatesPerBlock; ++e) {
        const uint32_t at = start +
            (test.sameStamp ? 7u : static_cast<uint32_t>(e * Frames / test.updatesPerBlock));
        if (test.reaction == Reaction::QueueFromDataEvent)
            queue(module, at, sep::DataEvent, 1);
        else
            queue(module, at, sep::PinUpdate, e % 3, e, e % 2);
    }
}

class EventReuseWarm : public ::testing::TestWithParam<WarmCase> { };

TEST_P(EventReuseWarm, ProcessCallsCallNoAllocatorOnceTheInstanceIsWarm)
{
    if (!septest::liveAllocationsCounted())
        GTEST_SKIP() << "allocations are not counted here";
    const WarmCase& test = GetParam();
    Journal journal;
    int32_t first = 0;
    int32_t second = 0;
    ProbeModule module(nullptr, journal, {{sep::Integer, &first}, {sep::Integer, &second}});
    module.open();
    Reacting reacting(module, test.reaction);

    // The first block makes the events and calls the later ones reuse.
    queueBlock(module, test, 0);
    module.processWithEvents(0, Frames);
    const long held = septest::liveAllocations();
    for (uint32_t block = 1; block < 50; ++block) {
        journal.trace.clear(); // the journal keeps its room
        journal.dataStamps.clear();
        journal.shortWords.clear();
        const long beforeQueueing = septest::allocatorCalls();
        queueBlock(module, test, block * Frames);
        EXPECT_EQ(beforeQueueing, septest::allocatorCalls()) << "queueing for block " << block;
        const long beforeProcess = septest::allocatorCalls();
        module.processWithEvents(0, Frames);
        ASSERT_EQ(beforeProcess, septest::allocatorCalls()) << "process call of block " << block;
        ASSERT_NE(std::string::npos, journal.trace.find('@')) << "the events were applied";
    }
    EXPECT_EQ(held, septest::liveAllocations()) << "nothing more held after 49 more blocks";
}

const WarmCase warmCases[] = {
    {"Updates16", 16, false, Reaction::None},
    {"Updates64", 64, false, Reaction::None},
    {"Updates64AtOneSample", 64, true, Reaction::None},
    {"Updates16EachSchedulingACall", 16, false, Reaction::ScheduleOnPinChange},
    {"Updates64AtOneSampleEachSchedulingACall", 64, true, Reaction::ScheduleOnPinChange},
    {"Updates16AndACallReschedulingItself", 16, false, Reaction::RescheduleFromCall},
    {"DataEvents16EachQueueingAnother", 16, false, Reaction::QueueFromDataEvent},
};

INSTANTIATE_TEST_SUITE_P(Cases, EventReuseWarm, ::testing::ValuesIn(warmCases), septest::RowName());

// A module that queues from its own handleEvent, then lets the base apply the
// event it was given: the node it is looking at is not the one reused.
class RequeueingModule : public ProbeModule {
public:
    using ProbeModule::ProbeModule;

    void handleEvent(sep::TimedEvent& event) override
    {
        if (event.kind == sep::DataEvent && event.param1 < 100)
            queue(*this, event.timeStamp + 1, sep::DataEvent, event.param1 + 100);
        ProbeModule::handleEvent(event);
    }
};

TEST(EventReuse, AnEventQueuedWhileAnotherIsAppliedTakesAnotherNode)
{
    Journal journal;
    RequeueingModule module(nullptr, journal);
    queue(module, 2, sep::DataEvent, 1);
    queue(module, 4, sep::DataEvent, 2);
    module.processWithEvents(0, 8);
    EXPECT_EQ("A0,2@0 D1@2 A2,1@2 D101@3 A3,1@3 D2@4 A4,1@4 D102@5 A5,3@5", journal.trace);
    journal.trace.clear();
    queue(module, 10, sep::DataEvent, 3);
    module.processWithEvents(0, 8);
    EXPECT_EQ("A0,2@8 D3@10 A2,1@10 D103@11 A3,5@11", journal.trace) << "with spare nodes to reuse";
}

// The instance holds as many nodes as were queued at once at the most, not
// as many as it ever applied; destruction releases them all.
TEST(EventReuse, HeldMemoryFollowsTheMostEventsQueuedAtOnce)
{
    Journal journal;
    const long before = septest::liveAllocations();
    auto* module = new ProbeModule(nullptr, journal);
    const long empty = septest::liveAllocations();
    uint32_t clock = 0;
    const auto queueAndApply = [&](int32_t events) {
        for (int32_t e = 0; e < events; ++e)
            queue(*module, clock + static_cast<uint32_t>(e), sep::DataEvent, e);
        module->processWithEvents(0, 64);
        clock += 64;
        journal.trace.clear();
    };

    queueAndApply(10);
    EXPECT_TRUE(septest::liveAllocationsAre(empty + 10));
    for (int round = 0; round < 100; ++round)
        queueAndApply(round % 2 == 0 ? 3 : 10);
    EXPECT_TRUE(septest::liveAllocationsAre(empty + 10)) << "1,000 more applied, none more held";
    queueAndApply(12);
    EXPECT_TRUE(septest::liveAllocationsAre(empty + 12));

    // A call scheduled while the instance holds only spare nodes takes one of
    // them, and its own storage once.
    module->scheduleCall(clock + 1, &ProbeModule::deferred);
    EXPECT_TRUE(septest::liveAllocationsAre(empty + 13));
    module->processWithEvents(0, 64);
    module->scheduleCall(clock + 70, &ProbeModule::deferred);
    EXPECT_TRUE(septest::liveAllocationsAre(empty + 13));

    delete module;
    EXPECT_TRUE(septest::liveAllocationsAre(before)) << "spare and queued alike released";
}

} // namespace
