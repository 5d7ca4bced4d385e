// Not a rule breaker but a library that faults while it loads: a static
// object's constructor writes through a null pointer, before any host call.
// For modhost's guard around the load itself.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

struct FaultWhileLoading {
    FaultWhileLoading() { *target = 1; }
    static int* volatile target;
};

int* volatile FaultWhileLoading::target = nullptr;
FaultWhileLoading faultWhileLoading;

class CrashAtLoadModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;
};

} // namespace

SEP_MODULE_ENTRY(CrashAtLoadModule)
