// Fault for the close-pending check: it keeps a note of every event the host
// queues (for a look ahead), drops the notes of applied events the next time
// the host queues one, and forgets the notes of the events still queued when
// the host closes it.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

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
        if (opcode == sep::DispatchQueueEvent) {
            for (; applied > 0 && notes != nullptr; --applied) {
                Note* done = notes;
                notes = done->next;
                delete done;
            }
            const auto* record = reinterpret_cast<const sep::TimedEvent*>(pointer);
            notes = new (std::nothrow) Note{record->timeStamp, notes};
        }
        return TempoDelayModule::dispatch(opcode, index, value, pointer, number);
    }

    void handleEvent(sep::TimedEvent& event) override
    {
        ++applied;
        TempoDelayModule::handleEvent(event);
    }

private:
    Note* notes = nullptr;
    uint32_t applied = 0;
};

} // namespace

SEP_MODULE_ENTRY(PendingNotesLeakModule)
