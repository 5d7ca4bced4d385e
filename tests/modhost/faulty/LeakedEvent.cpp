// Fault for the lifetime check: a copy of every queued event is kept as "the
// last event" and never released. The copy is made when the host queues the
// event, outside any process call.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>
#include <sep/abi/DispatchOpcodes.h>

#include <new>

namespace {

class LeakedEventModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    int32_t dispatch(
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number) override
    {
        if (opcode == sep::DispatchQueueEvent && pointer != 0)
            lastEvent = new (std::nothrow)
                sep::EventRecord(*reinterpret_cast<const sep::EventRecord*>(pointer));
        return TempoDelayModule::dispatch(opcode, index, value, pointer, number);
    }

private:
    sep::EventRecord* lastEvent = nullptr;
};

} // namespace

SEP_MODULE_ENTRY(LeakedEventModule)
