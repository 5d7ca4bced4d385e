// Fault for the binary check: a helper function of the module is exported
// beside main, as a library built without its export list exports every
// function it does not hide. main is the one export.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#if defined(_WIN32)
#define FAULTY_EXPORT __declspec(dllexport)
#else
#define FAULTY_EXPORT __attribute__((visibility("default")))
#endif

extern "C" FAULTY_EXPORT int32_t tempoDelayPinCount()
{
    return sep::TempoDelayModule::DescribedPins;
}

SEP_MODULE_ENTRY(sep::TempoDelayModule)
