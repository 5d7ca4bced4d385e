// What the library's main does, under the name the fuzzer calls: the only
// file of the fuzzer built against the framework's module-side headers.
#include "FuzzedModule.h"

#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

extern "C" sep::ModuleDescriptor* SEP_CDECL fuzzedModuleMain(sep::HostCallback callback)
{
    return sep::createModule<sep::TempoDelayModule>(callback);
}
