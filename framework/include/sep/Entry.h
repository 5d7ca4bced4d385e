// What a library's exported main does, for whichever module class the
// library is built around. The export itself lives with the library (entry/).
#pragma once

#include <sep/ModuleBase.h>

#include <new>

namespace sep {

// A new, independent instance; its descriptor's address, or null when the
// storage for it cannot be had. Makes no call to the host.
template <class Module> ModuleDescriptor* createModule(HostCallback callback)
{
    Module* module = new (std::nothrow) Module(callback);
    return module != nullptr ? module->descriptorAddress() : nullptr;
}

} // namespace sep

// Defines the library's one export. C++ reserves the name main for programs,
// so the function has another name in the code: the Linux build gives it the
// symbol main, the Windows build's export table maps main onto it.
#if defined(_WIN32)
#define SEP_EXPORT_SYMBOL
#else
#define SEP_EXPORT_SYMBOL __asm__("main")
#endif

#define SEP_MODULE_ENTRY(ModuleClass)                                                              \
    extern "C" __attribute__((visibility("default"), force_align_arg_pointer))                     \
    sep::ModuleDescriptor* SEP_CDECL                                                               \
    moduleMain(sep::HostCallback callback) SEP_EXPORT_SYMBOL;                                      \
    extern "C" sep::ModuleDescriptor* SEP_CDECL moduleMain(sep::HostCallback callback)             \
    {                                                                                              \
        return sep::createModule<ModuleClass>(callback);                                           \
    }
