#include "HostTempo.h"

#include "PinUpdates.h"
#include "channel/BridgeChannel.h"

#include <lv2/atom/util.h>

#include <cmath>
#include <cstring>

namespace sepbridge {

// What hosts take until a transport says otherwise.
constexpr float StartingTempo = 120.0f;

HostTempo::HostTempo(const PortTable& table, const HostFeatures& features)
    : table(table)
    , urids(features)
    , tempo(table.tempoPorts.size(), StartingTempo)
    , seen(table.tempoPorts.size(), NAN)
    , samples(table.tempoPorts.size(), std::vector<float>(MaximumFrames, StartingTempo))
{
}

bool HostTempo::tempoOf(const LV2_Atom* atom, float& value) const
{
    if ((atom->type != urids.objectType && atom->type != urids.blankType) || atom->type == 0)
        return false;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype != urids.positionType)
        return false;
    LV2_ATOM_OBJECT_FOREACH(object, property)
    {
        if (property->key != urids.beatsPerMinute)
            continue;
        const LV2_Atom& number = property->value;
        double read;
        if (number.type == urids.floatType && number.size >= sizeof(float))
            read = reinterpret_cast<const LV2_Atom_Float*>(&number)->body;
        else if (number.type == urids.doubleType && number.size >= sizeof(double))
            read = reinterpret_cast<const LV2_Atom_Double*>(&number)->body;
        else if (number.type == urids.intType && number.size >= sizeof(int32_t))
            read = reinterpret_cast<const LV2_Atom_Int*>(&number)->body;
        else if (number.type == urids.longType && number.size >= sizeof(int64_t))
            read = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(&number)->body);
        else
            return false;
        if (!std::isfinite(read))
            return false;
        value = static_cast<float>(read);
        return true;
    }
    return false;
}

bool HostTempo::collect(
    const std::vector<void*>& connections, uint32_t begin, uint32_t frames, uint32_t total)
{
    bool changed = false;
    for (size_t i = 0; i < table.tempoPorts.size(); ++i) {
        float* block = samples[i].data();
        uint32_t filled = 0;
        const LV2_Atom_Sequence* sequence = sequenceAt(connections, table.tempoPorts[i]);
        if (sequence != nullptr && urids.positionType != 0) {
            LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
            {
                const uint32_t frame = frameInRun(event, total);
                float value;
                if (frame < begin || frame >= begin + frames || !tempoOf(&event->body, value))
                    continue;
                for (; filled < frame - begin; ++filled)
                    block[filled] = tempo[i];
                tempo[i] = value;
            }
        }
        for (; filled < frames; ++filled)
            block[filled] = tempo[i];
        for (uint32_t frame = 0; frame < frames && !changed; ++frame)
            changed = std::memcmp(&block[frame], &seen[i], sizeof(float)) != 0;
    }
    return changed;
}

void HostTempo::fill(void* mapping, uint32_t frames)
{
    for (size_t i = 0; i < table.tempoPorts.size(); ++i) {
        std::memcpy(streamSlot(mapping, table.ports[table.tempoPorts[i]].slot), samples[i].data(),
            sizeof(float) * frames);
        seen[i] = samples[i][frames - 1];
    }
}

} // namespace sepbridge
