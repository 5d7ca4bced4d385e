// Not a rule breaker of one check but of all of them: main exports and
// returns, but gives no descriptor. Every check that needs an instance fails
// on that alone, said once by the validator's runner.
#include <sep/Entry.h>

extern "C" __attribute__((visibility("default"), force_align_arg_pointer))
sep::ModuleDescriptor* SEP_CDECL
moduleMain(sep::HostCallback callback) SEP_EXPORT_SYMBOL;

extern "C" sep::ModuleDescriptor* SEP_CDECL moduleMain(sep::HostCallback) { return nullptr; }
