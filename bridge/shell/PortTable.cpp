#include "PortTable.h"

#include <fstream>

namespace sepbridge {

bool readPortTable(const std::string& path, PortTable& table)
{
    std::ifstream in(path);
    PortRows file;
    if (!parsePortTable(in, file))
        return false;
    table = PortTable();
    table.uri = file.uri;
    uint32_t slot = 0;
    for (const PortRow& row : file.rows) {
        const uint32_t index = static_cast<uint32_t>(table.ports.size());
        const int32_t pin = row.pins.empty() ? -1 : row.pins.front();
        switch (row.kind) {
        case PortKind::Events:
            table.eventsPort = index;
            table.ports.push_back({PortKind::Events, -1, 0});
            break;
        case PortKind::StreamIn:
            table.ports.push_back({PortKind::StreamIn, pin, slot++});
            table.inputPorts.push_back(index);
            break;
        case PortKind::StreamOut:
            table.ports.push_back({PortKind::StreamOut, pin, slot++});
            table.outputPorts.push_back(index);
            break;
        case PortKind::Control:
            table.ports.push_back({PortKind::Control, pin, 0});
            table.controlPorts.push_back(index);
            break;
        case PortKind::Tempo:
            table.ports.push_back({PortKind::Tempo, pin, slot++});
            table.tempoPorts.push_back(index);
            break;
        case PortKind::Midi:
            table.midiPort = index;
            table.ports.push_back({PortKind::Midi, -1, 0});
            break;
        }
    }
    return true;
}

} // namespace sepbridge
