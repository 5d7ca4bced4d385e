// The pin updates of each block the shell sends: control ports whose value
// changed since the last run, and the updates on the atom port, each at its
// frame of the block.
#pragma once

#include "HostFeatures.h"
#include "PortTable.h"
#include "channel/BridgeChannel.h"

#include <vector>

namespace sepbridge {

class PinUpdates {
public:
    PinUpdates(const PortTable& table, const HostFeatures& features);

    // Collects the updates of the block [begin, begin + frames) of a run of
    // `total` frames from the ports' buffers (`connections`, by port index):
    // changed controls at the run's first frame, the atom port's updates at
    // their own frames, those outside the run clamped to its first or last
    // frame. Beyond MaximumEvents, the rest are left out.
    void collect(
        const std::vector<void*>& connections, uint32_t begin, uint32_t frames, uint32_t total);

    const PinUpdateEvent* events() const { return pending.data(); }
    uint32_t count() const { return pendingCount; }

private:
    const PortTable& table;
    LV2_URID vectorType;
    LV2_URID intType;
    std::vector<float> sentControl; // by control: the value last sent; NaN before the first
    std::vector<PinUpdateEvent> pending; // MaximumEvents entries, in frame order
    uint32_t pendingCount = 0;
};

} // namespace sepbridge
