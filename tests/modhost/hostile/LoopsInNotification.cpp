// A library whose load or unload never ends: a static object's constructor
// or destructor loops (on Windows inside the attach or the detach
// notification, the loader's lock held). SEP_HOSTILE_AT says which: load
// or unload.
#include "Hostile.h"
#include <sep/Entry.h>

namespace {

volatile uint32_t spin = 0;

void loop()
{
    for (;;)
        spin = spin + 1;
}

hostile::AtLoadAndUnload<loop> atLoadAndUnload;

class LoopsInNotificationModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;
};

} // namespace

SEP_MODULE_ENTRY(LoopsInNotificationModule)
