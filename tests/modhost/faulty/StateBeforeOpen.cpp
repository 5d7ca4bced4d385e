// Notes the length of every process call in a history that its open
// allocates; before open there is none, so a host that processes before it
// opens makes it fault. The validator must say that the call came before open
// and that what open makes is not there yet. (Its pins would be: before open
// every pin reads Steady and does nothing.)
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#include <cstdint>

namespace {

class StateBeforeOpenModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    ~StateBeforeOpenModule() override { delete[] history; }

    void open() override
    {
        TempoDelayModule::open();
        delete[] history;
        history = new float[HistoryLength]();
    }

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        history[calls++ % HistoryLength] = static_cast<float>(frames);
        TempoDelayModule::processWithEvents(offset, frames);
    }

private:
    static constexpr uint32_t HistoryLength = 16;
    float* history = nullptr;
    uint32_t calls = 0;
};

} // namespace

SEP_MODULE_ENTRY(StateBeforeOpenModule)
