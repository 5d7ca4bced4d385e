// The event queue on its own: the order it keeps, the frames before its
// earliest event, and the nodes it takes back and hands out again.
#include "LiveAllocations.h"

#include "support/TableRow.h"

#include <sep/EventQueue.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

sep::EventRecord record(uint32_t timeStamp, int32_t param1 = 0)
{
    return sep::EventRecord{timeStamp, sep::DataEvent, param1, 0, 0};
}

// Takes every event, in queue order, as (time stamp, param1) pairs.
std::vector<std::pair<uint32_t, int32_t>> drain(sep::EventQueue& queue)
{
    std::vector<std::pair<uint32_t, int32_t>> taken;
    while (!queue.empty()) {
        sep::TimedEvent* event = queue.takeHead();
        taken.emplace_back(event->timeStamp, event->param1);
        queue.recycle(event);
    }
    return taken;
}

TEST(EventQueue, KeepsTimeOrderAndArrivalOrderAtEqualStamps)
{
    sep::EventQueue queue;
    int32_t arrival = 0;
    for (const uint32_t stamp : {10u, 5u, 10u, 7u, 5u, 12u})
        queue.push(record(stamp, arrival++));
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {5, 1}, {5, 4}, {7, 3}, {10, 0}, {10, 2}, {12, 5}};
    EXPECT_EQ(expected, drain(queue));
}

TEST(EventQueue, OrdersAcrossTheClockWrap)
{
    sep::EventQueue queue;
    queue.push(record(3, 0)); // after the wrap
    queue.push(record(0xFFFFFFF0u, 1));
    queue.push(record(0, 2));
    const std::vector<std::pair<uint32_t, int32_t>> expected = {{0xFFFFFFF0u, 1}, {0, 2}, {3, 0}};
    EXPECT_EQ(expected, drain(queue));
}

TEST(EventQueue, ReusedNodesKeepNoLinkOfTheirSpareDays)
{
    // While spare, a node's link points at the next spare one; queued again,
    // it must end the queue, not lead back into the spare list.
    sep::EventQueue queue;
    queue.push(record(4, 0));
    queue.push(record(5, 1));
    sep::TimedEvent* first = queue.takeHead();
    sep::TimedEvent* second = queue.takeHead();
    EXPECT_TRUE(queue.empty());
    queue.push(record(9, 2)); // taken from the allocator while both are out
    queue.recycle(second);
    queue.recycle(first);
    queue.push(record(12, 3)); // behind the tail, in a node whose link led to another
    queue.push(record(6, 4));
    const std::vector<std::pair<uint32_t, int32_t>> expected = {{6, 4}, {9, 2}, {12, 3}};
    EXPECT_EQ(expected, drain(queue));
}

TEST(EventQueue, HostRecordsOfTheDeferredKindLoseTheirAddress)
{
    sep::EventQueue queue;
    const sep::EventRecord fromHost{8, sep::DeferredCallEvent, 1, 2, 0x1234};
    queue.push(fromHost);
    sep::TimedEvent* event = queue.takeHead();
    EXPECT_EQ(sep::DeferredCallEvent, event->kind);
    EXPECT_EQ(0, event->param3);
    EXPECT_EQ(1, event->param1);
    EXPECT_EQ(2, event->param2);
    queue.recycle(event);
}

struct DueCase : septest::Row {
    uint32_t position;
    int32_t left;
    uint32_t stamp;
    int32_t frames;
};

const DueCase dueCases[] = {
    {"DueAtThePosition", 100, 64, 100, 0},
    {"DueBeforeThePosition", 100, 64, 99, 0},
    {"DueInside", 100, 64, 110, 10},
    {"DueAtTheLastFrame", 100, 64, 163, 63},
    {"DueAtTheEnd", 100, 64, 164, 64},
    {"DueLater", 100, 64, 5000, 64},
    {"NoFramesLeft", 100, 0, 100, 0},
    {"NoFramesLeftAndDueLater", 100, 0, 101, 0},
    {"InsideAcrossTheWrap", 0xFFFFFFFEu, 8, 3, 5},
    {"BeforeThePositionAcrossTheWrap", 2, 8, 0xFFFFFFFFu, 0},
};

class FramesBeforeHead : public ::testing::TestWithParam<DueCase> { };

TEST_P(FramesBeforeHead, CountsUpToTheEarliestEventAtMostTheFramesLeft)
{
    const DueCase& row = GetParam();
    sep::EventQueue queue;
    queue.push(record(row.stamp));
    queue.push(record(row.stamp + 1)); // a later one changes nothing
    EXPECT_EQ(row.frames, queue.framesBeforeHead(row.position, row.left));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramesBeforeHead, ::testing::ValuesIn(dueCases), septest::RowName());

TEST(EventQueue, ReusesWhatItTookBackAndReleasesAllOfIt)
{
    const long before = septest::liveAllocations();
    {
        sep::EventQueue queue;
        for (const uint32_t stamp : {1u, 2u, 3u})
            queue.push(record(stamp));
        drain(queue);
        const long calls = septest::allocatorCalls();
        for (const uint32_t stamp : {4u, 5u, 6u})
            queue.push(record(stamp));
        EXPECT_EQ(calls, septest::allocatorCalls()) << "three spare nodes serve three events";
        queue.push(record(7));
        const long afterFourth = septest::allocatorCalls();
        if (septest::liveAllocationsCounted()) {
            EXPECT_EQ(calls + 1, afterFourth) << "a fourth needs a new node";
        }
    }
    EXPECT_TRUE(septest::liveAllocationsAre(before)) << "queued and spare nodes alike released";
}

} // namespace
