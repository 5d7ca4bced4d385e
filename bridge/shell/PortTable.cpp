#include "PortTable.h"

#include <fstream>
#include <sstream>

namespace sepbridge {

bool readPortTable(const std::string& path, PortTable& table)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != "sep-bridge-ports 1" || !std::getline(in, line) ||
        line.compare(0, 4, "uri ") != 0)
        return false;
    table = PortTable();
    table.uri = line.substr(4);
    uint32_t slot = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        int32_t pin = -1;
        words >> kind;
        const uint32_t index = static_cast<uint32_t>(table.ports.size());
        if (kind == "events") {
            table.eventsPort = index;
            table.ports.push_back({PortKind::Events, -1, 0});
            continue;
        }
        if (!(words >> pin) || pin < 0)
            return false;
        if (kind == "stream-in") {
            table.ports.push_back({PortKind::StreamIn, pin, slot++});
            table.inputPorts.push_back(index);
        } else if (kind == "stream-out") {
            table.ports.push_back({PortKind::StreamOut, pin, slot++});
            table.outputPorts.push_back(index);
        } else if (kind == "control") {
            table.ports.push_back({PortKind::Control, pin, 0});
            table.controlPorts.push_back(index);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace sepbridge
