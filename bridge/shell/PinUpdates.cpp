#include "PinUpdates.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>

#include <cmath>

namespace sepbridge {

PinUpdates::PinUpdates(const PortTable& table, const HostFeatures& features)
    : table(table)
    , vectorType(features.vectorType)
    , intType(features.intType)
    , sentControl(table.controlPorts.size(), NAN)
    , pending(MaximumEvents)
{
}

void PinUpdates::collect(
    const std::vector<void*>& connections, uint32_t begin, uint32_t frames, uint32_t total)
{
    pendingCount = 0;
    for (size_t i = 0; i < table.controlPorts.size() && begin == 0; ++i) {
        const float* value = static_cast<const float*>(connections[table.controlPorts[i]]);
        if (value == nullptr || *value == sentControl[i] || pendingCount == MaximumEvents)
            continue;
        sentControl[i] = *value;
        pending[pendingCount++] = {0, table.ports[table.controlPorts[i]].pin, StatusSteady,
            static_cast<int32_t>(std::lrint(*value))};
    }
    const auto* sequence = table.eventsPort < connections.size()
        ? static_cast<const LV2_Atom_Sequence*>(connections[table.eventsPort])
        : nullptr;
    if (sequence == nullptr || vectorType == 0)
        return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        const int64_t time = event->time.frames;
        const uint32_t frame = time < 0 ? 0
            : time >= total             ? total - 1
                                        : static_cast<uint32_t>(time);
        if (frame < begin || frame >= begin + frames || event->body.type != vectorType ||
            pendingCount == MaximumEvents)
            continue;
        const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(&event->body);
        if (vector->body.child_type != intType || vector->body.child_size != sizeof(int32_t))
            continue;
        const uint32_t count = (vector->atom.size - sizeof(LV2_Atom_Vector_Body)) / sizeof(int32_t);
        if (count < 2)
            continue;
        const auto* values = reinterpret_cast<const int32_t*>(vector + 1);
        pending[pendingCount++] = {
            frame - begin, values[0], count > 2 ? values[2] : StatusOneShot, values[1]};
    }
}

} // namespace sepbridge
