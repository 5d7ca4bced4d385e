// Counts the blocks this program holds from the global allocator, so that a
// test can see the framework release what it made (events, deferred calls,
// pin tables). The framework is linked into the test program, so its
// `new (std::nothrow)` goes through the replacements in LiveAllocations.cpp.
//
// Only differences matter: take the count before and after the operation
// under test, with nothing else allocating or releasing in between.
#pragma once

namespace septest {

long liveAllocations();

} // namespace septest
