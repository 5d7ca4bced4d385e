#include "LiveAllocations.h"

#include <cstdlib>
#include <new>

namespace {

long live = 0;

void* allocate(std::size_t size)
{
    void* block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr)
        ++live;
    return block;
}

void release(void* block)
{
    if (block == nullptr)
        return;
    --live;
    std::free(block);
}

} // namespace

namespace septest {

long liveAllocations() { return live; }

} // namespace septest

// The throwing forms keep their contract (bad_alloc), the others answer null.
void* operator new(std::size_t size)
{
    void* block = allocate(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
