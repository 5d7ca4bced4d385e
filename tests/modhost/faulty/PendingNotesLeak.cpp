// Fault for the close-pending check: it keeps a note of every event the host
// queues (for a look ahead) and drops the notes of applied events the next
// time the host queues one or closes it; the notes of the events still
// queued at close are forgotten.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>
#include <sep/abi/DispatchOpcodes.h>

#include <new>

namespace {

struct Note {
    uint32_t timeStamp;
    Note* next;
};

class PendingNotesLeakModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    int32_t dispatch(
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number) override
    {
        if (opcode == sep::DispatchQueueEvent && pointer != 0) {
            dropApplied();
            const auto* record = reinterpret_cast<const sep::EventRecord*>(pointer);
            notes = new (std::nothrow) Note{record->timeStamp, notes};
        }
        return TempoDelayModule::dispatch(opcode, index, value, pointer, number);
    }

    void handleEvent(sep::TimedEvent& event) override
    {
        ++applied;
        TempoDelayModule::handleEvent(event);
    }

    void close() override
    {
        dropApplied();
        TempoDelayModule::close();
    }

private:
    void dropApplied()
    {
        for (; applied > 0 && notes != nullptr; --applied) {
            Note* done = notes;
            notes = done->next;
            delete done;
        }
    }

    Note* notes = nullptr;
    uint32_t applied = 0;
};

} // namespace

SEP_MODULE_ENTRY(PendingNotesLeakModule)
