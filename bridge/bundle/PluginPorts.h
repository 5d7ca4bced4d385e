// Which of a module's pins the plug-in gives an LV2 port, of what kind and
// under which symbol: the one layout that module.ttl and the port table
// both describe.
#pragma once

#include "ports/PortTable.h"

#include "session/ModuleFacts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sepbridge {

// The symbol of the atom input that carries pin updates; no pin's symbol
// takes it.
extern const char EventsSymbol[];

struct PluginPort {
    PortKind kind;
    const modhost::PinFacts* pin; // null for the events port
    std::string symbol; // a valid LV2 symbol, unique among the plug-in's
};

// The ports in LV2 port order: one per stream pin and per input of a value
// type a control port can hold, in pin order, then the events port.
std::vector<PluginPort> pluginPorts(const modhost::ModuleFacts& facts);

// The table the shell reads for these ports.
PortRows portTableOf(const std::string& uri, const std::vector<PluginPort>& ports);

// A control port's range and default, as integers: the pins take 32-bit
// integer values.
struct ControlRange {
    int64_t minimum;
    int64_t maximum;
    int64_t defaultValue;
};

ControlRange controlRange(const modhost::PinFacts& pin);

} // namespace sepbridge
