// Counts the blocks this program holds from the global allocator, so that a
// test can see the framework release what it made (events, deferred calls,
// pin tables). The framework is linked into the test program, so its
// `new (std::nothrow)` goes through the replacements in LiveAllocations.cpp.
//
// Only differences matter: take the count before and after the operation
// under test, with nothing else allocating or releasing in between.
#pragma once

#include <gtest/gtest.h>

namespace septest {

long liveAllocations();

// Every allocation and every release so far: a pair of them leaves the live
// count where it was, but not this one.
long allocatorCalls();

// False when a memory checker below this program (valgrind) has taken over
// the global allocator and the count stands still. The tests then leave
// the releases to that checker, which reports every leak itself.
bool liveAllocationsCounted();

// Success when `expected` blocks are live, or when nothing is counted.
inline ::testing::AssertionResult liveAllocationsAre(long expected)
{
    if (!liveAllocationsCounted())
        return ::testing::AssertionSuccess() << "not counted here";
    const long live = liveAllocations();
    if (live == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << live << " blocks live, expected " << expected;
}

} // namespace septest
