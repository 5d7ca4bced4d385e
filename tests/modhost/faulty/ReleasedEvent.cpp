// Fault for the realtime check: every applied event is copied to the heap
// and the copy released again, inside the process call that applies it, as
// a framework does that releases each event once it is applied. Nothing
// leaks and nothing the host sees changes.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#include <new>

namespace {

class ReleasedEventModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void handleEvent(sep::TimedEvent& event) override
    {
        sep::TimedEvent* copy = new (std::nothrow) sep::TimedEvent(event);
        TempoDelayModule::handleEvent(copy != nullptr ? *copy : event);
        delete copy;
    }
};

} // namespace

SEP_MODULE_ENTRY(ReleasedEventModule)
