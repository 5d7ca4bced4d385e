// While the module has asked to sleep, the shell answers alone: as long as
// no input sample differs from the last one the module saw, each output
// holds its last sample, and the frames so held are counted for the
// module's clock when it is resumed.
#pragma once

#include "PortTable.h"

#include <cstdint>
#include <vector>

namespace sepbridge {

class SleepHold {
public:
    explicit SleepHold(const PortTable& table);

    bool sleeping() const { return asleep; }

    // True while the block [begin, begin + frames) of the inputs holds the
    // last samples the module saw.
    bool inputsUnchanged(
        const std::vector<void*>& connections, uint32_t begin, uint32_t frames) const;
    // Writes the held outputs over [begin, begin + frames) and counts the frames.
    void hold(const std::vector<void*>& connections, uint32_t begin, uint32_t frames);

    // After each round trip: the module's last samples and whether it sleeps.
    // `mapping` is the channel, whose stream slots hold the block's samples.
    void keep(void* mapping, uint32_t frames, bool asleepNow);
    // The frames held since the last round trip (0: the module is awake).
    uint32_t heldFrames() const { return held; }

private:
    const PortTable& table;
    bool asleep = false;
    std::vector<float> heldInput; // by stream input
    std::vector<float> heldOutput; // by stream output
    uint32_t held = 0;
};

} // namespace sepbridge
