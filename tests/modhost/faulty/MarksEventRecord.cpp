// Fault for the opcodes check: once it has queued its copy of an event, the
// module marks the host's record as taken by clearing its kind's high bits,
// writing into a record the host owns and may queue again.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>
#include <sep/abi/DispatchOpcodes.h>

namespace {

class MarksEventRecordModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    int32_t dispatch(
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number) override
    {
        const int32_t answer = TempoDelayModule::dispatch(opcode, index, value, pointer, number);
        if (opcode == sep::DispatchQueueEvent && pointer != 0)
            reinterpret_cast<sep::EventRecord*>(pointer)->kind |= 0x40000000;
        return answer;
    }
};

} // namespace

SEP_MODULE_ENTRY(MarksEventRecordModule)
