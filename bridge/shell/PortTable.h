// The bundle's port table (`bridge.ports`, ports/PortTable.h) as the shell
// uses it: which LV2 port stands for which pin, and which stream slot of
// the channel each stream port uses.
#pragma once

#include "ports/PortTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sepbridge {

struct Port {
    PortKind kind;
    int32_t pin; // -1 for the events and the MIDI port
    uint32_t slot; // stream ports: the channel's stream slot
};

struct PortTable {
    std::string uri; // the plug-in's URI
    std::vector<Port> ports; // by LV2 port index
    std::vector<uint32_t> inputPorts; // port indices of the stream inputs
    std::vector<uint32_t> outputPorts; // and of the stream outputs
    std::vector<uint32_t> controlPorts;
    std::vector<uint32_t> tempoPorts; // port indices of the host's tempo, each with a slot
    uint32_t eventsPort = UINT32_MAX;
    uint32_t midiPort = UINT32_MAX;

    // Whether a port's pin has a stream slot in the channel.
    static bool hasSlot(const Port& port)
    {
        return port.kind == PortKind::StreamIn || port.kind == PortKind::StreamOut ||
            port.kind == PortKind::Tempo;
    }
    size_t streamCount() const
    {
        return inputPorts.size() + outputPorts.size() + tempoPorts.size();
    }
};

// Reads the table at `path`; false when it is missing or not a port table.
bool readPortTable(const std::string& path, PortTable& table);

} // namespace sepbridge
