#include "sandbox/LibraryImage.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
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

#endif

} // namespace modhost
