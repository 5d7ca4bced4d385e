// Fault for the lifetime check: a copy of every applied event is kept as
// "the last event" and never released.
#include <sep/Entry.h>
#include "module/TempoDelayModule.h"

#include <new>

namespace {

class LeakedEventModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void handleEvent(sep::TimedEvent& event) override
    {
        lastEvent = new (std::nothrow) sep::TimedEvent(event);
        TempoDelayModule::handleEvent(event);
    }

private:
    sep::TimedEvent* lastEvent = nullptr;
};

} // namespace

SEP_MODULE_ENTRY(LeakedEventModule)
