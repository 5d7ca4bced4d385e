#include "sandbox/GuardMemory.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace modhost {
namespace {

struct Region {
    bool live;
    uintptr_t mappingBegin; // first guard page
    uintptr_t dataBegin;
    uintptr_t dataEnd;
    uintptr_t mappingEnd; // end of the last guard page
    char label[64];
};

constexpr int RegionSlots = 256;
Region regions[RegionSlots];

} // namespace

size_t pageSize()
{
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

GuardedBytes::GuardedBytes(size_t bytes, GuardSide side, const std::string& label)
    : size_(bytes)
{
    const size_t page = pageSize();
    const size_t inner = bytes == 0 ? page : (bytes + page - 1) / page * page;
    mappingSize = inner + 2 * page;
#if defined(_WIN32)
    mapping = VirtualAlloc(nullptr, mappingSize, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (mapping == nullptr)
        return;
    DWORD previous = 0;
    if (!VirtualProtect(static_cast<char*>(mapping) + page, inner, PAGE_READWRITE, &previous)) {
        VirtualFree(mapping, 0, MEM_RELEASE);
        mapping = nullptr;
        return;
    }
#else
    void* pages = mmap(nullptr, mappingSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return;
    mapping = pages;
    if (mprotect(static_cast<char*>(mapping) + page, inner, PROT_READ | PROT_WRITE) != 0) {
        munmap(mapping, mappingSize);
        mapping = nullptr;
        return;
    }
#endif
    char* innerBegin = static_cast<char*>(mapping) + page;
    data_ = side == GuardSide::AgainstStart ? innerBegin : innerBegin + (inner - bytes);
    for (int i = 0; i < RegionSlots; ++i) {
        if (!regions[i].live) {
            slot = i;
            Region& region = regions[i];
            region.mappingBegin = reinterpret_cast<uintptr_t>(mapping);
            region.dataBegin = reinterpret_cast<uintptr_t>(data_);
            region.dataEnd = region.dataBegin + bytes;
            region.mappingEnd = region.mappingBegin + mappingSize;
            std::snprintf(region.label, sizeof region.label, "%s", label.c_str());
            region.live = true;
            break;
        }
    }
}

GuardedBytes::~GuardedBytes()
{
    if (slot >= 0)
        regions[slot].live = false;
    if (mapping == nullptr)
        return;
#if defined(_WIN32)
    VirtualFree(mapping, 0, MEM_RELEASE);
#else
    munmap(mapping, mappingSize);
#endif
}

bool describeGuardFault(uintptr_t address, bool write, char* text, size_t capacity)
{
    const size_t page = pageSize();
    for (const Region& region : regions) {
        if (!region.live || address < region.mappingBegin || address >= region.mappingEnd)
            continue;
        const char* access = write ? "write" : "read";
        if (address < region.mappingBegin + page) {
            std::snprintf(text, capacity, "%s %u bytes before the %s", access,
                static_cast<unsigned>(region.dataBegin - address), region.label);
            return true;
        }
        if (address >= region.mappingEnd - page) {
            std::snprintf(text, capacity, "%s %u bytes past the end of the %s", access,
                static_cast<unsigned>(address - region.dataEnd), region.label);
            return true;
        }
        return false; // inside the accessible pages: not a guard fault
    }
    return false;
}

} // namespace modhost
