// Fault for the binary check: the module needs a shared library of its own
// at load, one that is no part of the system, so it loads only where that
// library lies beside it.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

extern "C" int foreignHelperAnswer();

namespace {

class NeedsForeignLibraryModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void open() override
    {
        TempoDelayModule::open();
        answer = foreignHelperAnswer();
    }

private:
    volatile int answer = 0;
};

} // namespace

SEP_MODULE_ENTRY(NeedsForeignLibraryModule)
