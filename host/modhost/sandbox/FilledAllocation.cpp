#include "sandbox/FilledAllocation.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <malloc.h>
#endif

namespace modhost {
namespace {

unsigned char fillByte = 0;
uint32_t filled = 0;

void fill(void* block, size_t from, size_t to)
{
    if (block == nullptr || to <= from)
        return;
    std::memset(static_cast<unsigned char*>(block) + from, fillByte, to - from);
    ++filled;
}

// What each import held; set by install before any call can come.
using Malloc = void* (*)(size_t);
using Realloc = void* (*)(void*, size_t);
using AlignedAlloc = void* (*)(size_t, size_t);
using NothrowNew = void* (*)(size_t, const std::nothrow_t&);

Malloc originalMalloc;
Malloc originalNew;
Malloc originalNewArray;
NothrowNew originalNothrowNew;
NothrowNew originalNothrowNewArray;
AlignedAlloc originalAligned; // memalign, aligned_alloc: (alignment, size)
AlignedAlloc originalAlignedAlloc;

void* filledMalloc(size_t size)
{
    void* block = originalMalloc(size);
    fill(block, 0, size);
    return block;
}

void* filledNew(size_t size)
{
    void* block = originalNew(size);
    fill(block, 0, size);
    return block;
}

void* filledNewArray(size_t size)
{
    void* block = originalNewArray(size);
    fill(block, 0, size);
    return block;
}

void* filledNothrowNew(size_t size, const std::nothrow_t& tag)
{
    void* block = originalNothrowNew(size, tag);
    fill(block, 0, size);
    return block;
}

void* filledNothrowNewArray(size_t size, const std::nothrow_t& tag)
{
    void* block = originalNothrowNewArray(size, tag);
    fill(block, 0, size);
    return block;
}

void* filledMemalign(size_t alignment, size_t size)
{
    void* block = originalAligned(alignment, size);
    fill(block, 0, size);
    return block;
}

void* filledAlignedAlloc(size_t alignment, size_t size)
{
    void* block = originalAlignedAlloc(alignment, size);
    fill(block, 0, size);
    return block;
}

#if defined(_WIN32)

using HeapAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
HeapAllocFunction originalHeapAlloc;

LPVOID WINAPI filledHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    void* block = originalHeapAlloc(heap, flags, size);
    if ((flags & HEAP_ZERO_MEMORY) == 0)
        fill(block, 0, size);
    return block;
}

// _aligned_malloc takes the size first.
AlignedAlloc originalAlignedMalloc;

void* filledAlignedMalloc(size_t size, size_t alignment)
{
    void* block = originalAlignedMalloc(size, alignment);
    fill(block, 0, size);
    return block;
}

#else

Realloc originalRealloc;
using PosixMemalign = int (*)(void**, size_t, size_t);
PosixMemalign originalPosixMemalign;

// What the block held stays; the bytes it grew by are new. The process has
// one C library, so its size query answers for the library's blocks too.
void* filledRealloc(void* block, size_t size)
{
    const size_t before = block != nullptr ? malloc_usable_size(block) : 0;
    void* grown = originalRealloc(block, size);
    fill(grown, before, size);
    return grown;
}

int filledPosixMemalign(void** block, size_t alignment, size_t size)
{
    const int answer = originalPosixMemalign(block, alignment, size);
    if (answer == 0)
        fill(*block, 0, size);
    return answer;
}

#endif

struct Filler {
    const char* name;
    void* function;
    void** original;
};

template <typename Function> void** slot(Function& original)
{
    return reinterpret_cast<void**>(&original);
}

const Filler fillers[] = {
    {"malloc", reinterpret_cast<void*>(&filledMalloc), slot(originalMalloc)},
    {"_Znwj", reinterpret_cast<void*>(&filledNew), slot(originalNew)},
    {"_Znaj", reinterpret_cast<void*>(&filledNewArray), slot(originalNewArray)},
    {"_ZnwjRKSt9nothrow_t", reinterpret_cast<void*>(&filledNothrowNew), slot(originalNothrowNew)},
    {"_ZnajRKSt9nothrow_t", reinterpret_cast<void*>(&filledNothrowNewArray),
        slot(originalNothrowNewArray)},
    {"memalign", reinterpret_cast<void*>(&filledMemalign), slot(originalAligned)},
    {"aligned_alloc", reinterpret_cast<void*>(&filledAlignedAlloc), slot(originalAlignedAlloc)},
#if defined(_WIN32)
    {"HeapAlloc", reinterpret_cast<void*>(&filledHeapAlloc), slot(originalHeapAlloc)},
    {"_aligned_malloc", reinterpret_cast<void*>(&filledAlignedMalloc), slot(originalAlignedMalloc)},
#else
    {"realloc", reinterpret_cast<void*>(&filledRealloc), slot(originalRealloc)},
    {"posix_memalign", reinterpret_cast<void*>(&filledPosixMemalign), slot(originalPosixMemalign)},
#endif
};

constexpr size_t FillerCount = sizeof fillers / sizeof fillers[0];

} // namespace

void FilledAllocation::setByte(unsigned char byte) { fillByte = byte; }

uint32_t FilledAllocation::filledBlocks() { return filled; }

bool FilledAllocation::install(const void* address, std::string& why)
{
    const char* names[FillerCount];
    void* functions[FillerCount];
    for (size_t i = 0; i < FillerCount; ++i) {
        names[i] = fillers[i].name;
        functions[i] = fillers[i].function;
    }
    // No call into the library runs meanwhile (the module has no thread of
    // its own), so each original is in place before a filling function runs.
    if (!imports.replace(address, names, functions, FillerCount, why))
        return false;
    for (const Filler& filler : fillers) {
        void* original = imports.original(filler.name);
        if (original != nullptr)
            *filler.original = original;
    }
    return true;
}

} // namespace modhost
