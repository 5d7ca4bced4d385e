// The host's tempo for the stream input pins that follow it (`modhost lv2
// --tempo`): each such pin has an atom input that takes the host's
// time:Position instead of a stream port, and its samples are the beats per
// minute of the last position, from that position's frame on (120 until
// the host sends one). They go into the pin's stream slot like any input.
#pragma once

#include "HostFeatures.h"
#include "PortTable.h"

#include <lv2/atom/atom.h>

#include <cstdint>
#include <vector>

namespace sepbridge {

class HostTempo {
public:
    HostTempo(const PortTable& table, const HostFeatures& features);

    // Reads the positions of the block [begin, begin + frames) of a run of
    // `total` frames (those outside the run clamped into it, as pin updates
    // are) and makes the block's samples. True when they differ from the
    // last sample the module saw: a sleeping module must see them.
    bool collect(
        const std::vector<void*>& connections, uint32_t begin, uint32_t frames, uint32_t total);
    // Writes the block's samples into the pins' slots of the channel.
    void fill(void* mapping, uint32_t frames);

private:
    // The beats per minute a position carries; false when it carries none.
    bool tempoOf(const LV2_Atom* atom, float& tempo) const;

    const PortTable& table;
    HostFeatures urids;
    std::vector<float> tempo; // by tempo port: the tempo at the end of the last block
    std::vector<float> seen; // by tempo port: the last sample the module saw; NaN before
    std::vector<std::vector<float>> samples; // by tempo port, MaximumFrames each
};

} // namespace sepbridge
