#include "sandbox/LibraryImage.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#endif

namespace modhost {

#if defined(_WIN32)

namespace {

HMODULE moduleHolding(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

} // namespace

bool inSameLibraryImage(const void* address, const void* inside)
{
    const HMODULE library = moduleHolding(inside);
    return library != nullptr && moduleHolding(address) == library;
}

size_t bytesLeftInImage(const void* address, const void* inside)
{
    const HMODULE library = moduleHolding(inside);
    if (library == nullptr)
        return 0;
    const auto* at = static_cast<const char*>(address);
    const char* end = at;
    // The image's regions, one after another, as long as they are readable.
    for (;;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(end, &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
            region.AllocationBase != reinterpret_cast<void*>(library) ||
            (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0 || region.Protect == 0)
            break;
        end = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
    return static_cast<size_t>(end - at);
}

#else

namespace {

// The loader's record of the object whose mapped segments hold `address`;
// null outside every loaded object.
const link_map* objectHolding(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return map;
}

} // namespace

bool inSameLibraryImage(const void* address, const void* inside)
{
    const link_map* library = objectHolding(inside);
    return library != nullptr && objectHolding(address) == library;
}

namespace {

struct SegmentSearch {
    uintptr_t address;
    uintptr_t inside;
    size_t left;
};

// For the object that holds both addresses: the bytes from `address` to the
// end of the loaded segment (PT_LOAD) it lies in.
int searchSegments(dl_phdr_info* object, size_t, void* data)
{
    auto* search = static_cast<SegmentSearch*>(data);
    bool holdsInside = false;
    size_t left = 0;
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = object->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const uintptr_t start = object->dlpi_addr + header.p_vaddr;
        const uintptr_t end = start + header.p_memsz;
        if (search->inside >= start && search->inside < end)
            holdsInside = true;
        if (search->address >= start && search->address < end)
            left = end - search->address;
    }
    if (!holdsInside)
        return 0;
    search->left = left;
    return 1;
}

} // namespace

size_t bytesLeftInImage(const void* address, const void* inside)
{
    SegmentSearch search{
        reinterpret_cast<uintptr_t>(address), reinterpret_cast<uintptr_t>(inside), 0};
    dl_iterate_phdr(searchSegments, &search);
    return search.left;
}

#endif

} // namespace modhost
