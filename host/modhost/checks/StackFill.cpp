#include "checks/StackFill.h"

#include <cstring>

#if defined(_WIN32)
#include <malloc.h>
#else
#include <alloca.h>
#endif

namespace modhost {

// Its frame, the filled area at its bottom, lies just below its caller's,
// where the call made next runs.
__attribute__((noinline)) uintptr_t fillStackBelow(size_t reach, unsigned char pattern)
{
    auto* area = static_cast<unsigned char*>(alloca(reach));
    std::memset(area, pattern, reach);
    asm volatile("" : : "r"(area) : "memory");
    return reinterpret_cast<uintptr_t>(area);
}

__attribute__((noinline)) size_t stackUsedSince(
    uintptr_t bottom, size_t reach, unsigned char pattern)
{
    const auto* area = reinterpret_cast<const volatile unsigned char*>(bottom);
    size_t untouched = 0;
    while (untouched < reach && area[untouched] == pattern)
        ++untouched;
    return reach - untouched;
}

} // namespace modhost
