#include "LiveAllocations.h"

#include <cstdlib>
#include <new>

namespace {

long live = 0;
long calls = 0;

void* allocate(std::size_t size)
{
    ++calls;
    void* block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr)
        ++live;
    return block;
}

void release(void* block)
{
    if (block == nullptr)
        return;
    ++calls;
    --live;
    std::free(block);
}

} // namespace

namespace septest {

long liveAllocations() { return live; }

long allocatorCalls() { return calls; }

bool liveAllocationsCounted()
{
    // An explicit call: a new-expression's allocation may be elided.
    const long before = live;
    void* probe = ::operator new(1);
    const bool counted = live == before + 1;
    ::operator delete(probe);
    return counted;
}

} // namespace septest

// The throwing forms keep their contract (bad_alloc), the others answer null.
// Never inlined: a memory checker that replaces these by symbol must see
// every call, or it would pair its own allocation with our free.
#define SEP_REPLACEMENT __attribute__((noinline))
SEP_REPLACEMENT void* operator new(std::size_t size)
{
    void* block = allocate(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
SEP_REPLACEMENT void* operator new[](std::size_t size) { return operator new(size); }
SEP_REPLACEMENT void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
SEP_REPLACEMENT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
SEP_REPLACEMENT void operator delete(void* block) noexcept { release(block); }
SEP_REPLACEMENT void operator delete[](void* block) noexcept { release(block); }
SEP_REPLACEMENT void operator delete(void* block, std::size_t) noexcept { release(block); }
SEP_REPLACEMENT void operator delete[](void* block, std::size_t) noexcept { release(block); }
SEP_REPLACEMENT void operator delete(void* block, const std::nothrow_t&) noexcept
{
    release(block);
}
SEP_REPLACEMENT void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    release(block);
}
