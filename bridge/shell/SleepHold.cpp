#include "SleepHold.h"

#include "channel/BridgeChannel.h"

#include <cstring>

namespace sepbridge {

SleepHold::SleepHold(const PortTable& table)
    : table(table)
    , heldInput(table.inputPorts.size(), 0.0f)
    , heldOutput(table.outputPorts.size(), 0.0f)
{
}

bool SleepHold::inputsUnchanged(
    const std::vector<void*>& connections, uint32_t begin, uint32_t frames) const
{
    for (size_t i = 0; i < table.inputPorts.size(); ++i) {
        const float* samples = static_cast<const float*>(connections[table.inputPorts[i]]);
        if (samples == nullptr)
            continue;
        for (uint32_t frame = begin; frame < begin + frames; ++frame) {
            if (std::memcmp(&samples[frame], &heldInput[i], sizeof(float)) != 0)
                return false;
        }
    }
    return true;
}

void SleepHold::hold(const std::vector<void*>& connections, uint32_t begin, uint32_t frames)
{
    for (size_t i = 0; i < table.outputPorts.size(); ++i) {
        float* samples = static_cast<float*>(connections[table.outputPorts[i]]);
        if (samples == nullptr)
            continue;
        for (uint32_t frame = begin; frame < begin + frames; ++frame)
            samples[frame] = heldOutput[i];
    }
    held += frames;
}

void SleepHold::keep(void* mapping, uint32_t frames, bool asleepNow)
{
    asleep = asleepNow;
    held = 0;
    for (size_t i = 0; i < heldInput.size(); ++i)
        heldInput[i] = streamSlot(mapping, table.ports[table.inputPorts[i]].slot)[frames - 1];
    for (size_t i = 0; i < heldOutput.size(); ++i)
        heldOutput[i] = streamSlot(mapping, table.ports[table.outputPorts[i]].slot)[frames - 1];
}

} // namespace sepbridge
