// What a library's exported main does, for whichever module class the
// library is built around. The export itself lives with the library's own
// sources (the tempo module's is module/Entry.cpp).
#pragma once

#include <sep/ModuleBase.h>

#include <new>
#include <type_traits>

namespace sep {

// Gives the descriptor the dispatch entry for classes that keep the base's
// dispatch, which queues events without the virtual call.
SEP_LOCAL void useBaseDispatchEntry(ModuleDescriptor& descriptor);

// Whether Module runs the base's dispatch: &Module::dispatch then names
// ModuleBase's. A class that declares a dispatch of its own, or whose name
// dispatch is overloaded or not public, keeps the entry that calls dispatch.
template <class Module, class = void> struct KeepsBaseDispatch : std::false_type {
};
template <class Module>
struct KeepsBaseDispatch<Module,
    std::enable_if_t<
        std::is_same<decltype(&Module::dispatch), decltype(&ModuleBase::dispatch)>::value>>
    : std::true_type {
};

// A new, independent instance; its descriptor's address, or null when the
// storage for it cannot be had. Makes no call to the host.
template <class Module> ModuleDescriptor* createModule(HostCallback callback)
{
    Module* module = new (std::nothrow) Module(callback);
    if (module == nullptr)
        return nullptr;
    if (KeepsBaseDispatch<Module>::value)
        useBaseDispatchEntry(*module->descriptorAddress());
    return module->descriptorAddress();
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
