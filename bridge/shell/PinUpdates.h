// The pin updates of each block the shell sends: control ports whose value
// changed since the last run, the updates on the atom port and the data
// events of the MIDI port's messages, each at its frame of the block.
#pragma once

#include "HostFeatures.h"
#include "PortTable.h"
#include "channel/BridgeChannel.h"

#include <lv2/atom/atom.h>

#include <vector>

namespace sepbridge {

// The atom sequence connected to `port`, or null (also for no such port).
inline const LV2_Atom_Sequence* sequenceAt(const std::vector<void*>& connections, uint32_t port)
{
    return port < connections.size() ? static_cast<const LV2_Atom_Sequence*>(connections[port])
                                     : nullptr;
}

// An event's frame in a run of `total` frames: one before the run counts
// at its first frame, one past it at its last.
inline uint32_t frameInRun(const LV2_Atom_Event* event, uint32_t total)
{
    const int64_t time = event->time.frames;
    return time < 0 ? 0 : time >= total ? total - 1 : static_cast<uint32_t>(time);
}

class PinUpdates {
public:
    PinUpdates(const PortTable& table, const HostFeatures& features);

    // Collects the updates of the block [begin, begin + frames) of a run of
    // `total` frames from the ports' buffers (`connections`, by port index):
    // changed controls at the run's first frame, the atom port's updates at
    // their own frames, those outside the run clamped to its first or last
    // frame, with the MIDI port's data events. Beyond MaximumEvents, the
    // rest are left out.
    void collect(
        const std::vector<void*>& connections, uint32_t begin, uint32_t frames, uint32_t total);

    const PinUpdateEvent* events() const { return pending.data(); }
    uint32_t count() const { return pendingCount; }

private:
    void collectMidi(
        const std::vector<void*>& connections, uint32_t begin, uint32_t frames, uint32_t total);
    void insert(const PinUpdateEvent& event);

    const PortTable& table;
    LV2_URID vectorType;
    LV2_URID intType;
    LV2_URID midiEventType;
    std::vector<float> sentControl; // by control: the value last sent; NaN before the first
    std::vector<PinUpdateEvent> pending; // MaximumEvents entries, in frame order
    uint32_t pendingCount = 0;
};

} // namespace sepbridge
