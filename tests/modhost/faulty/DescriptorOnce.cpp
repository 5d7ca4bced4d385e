// Not a rule breaker of one check either: main gives the tempo module's
// descriptor on its first call in a process and none after, so the runner
// sees an instance and each check's own instances are refused. Every check
// that makes one of its own must then fail with the runner's one finding,
// not with a crash or a comparison against nothing.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

extern "C" __attribute__((visibility("default"), force_align_arg_pointer))
sep::ModuleDescriptor* SEP_CDECL
moduleMain(sep::HostCallback callback) SEP_EXPORT_SYMBOL;

namespace {

bool given = false;

} // namespace

extern "C" sep::ModuleDescriptor* SEP_CDECL moduleMain(sep::HostCallback callback)
{
    if (given)
        return nullptr;
    given = true;
    return sep::createModule<sep::TempoDelayModule>(callback);
}
