// Which of a module's pins the plug-in gives an LV2 port, of what kind and
// under which symbol: the one layout that module.ttl and the port table
// both describe.
#pragma once

#include "bundle/BundleWriter.h"
#include "ports/PortTable.h"

#include "harness/ModuleFacts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sepbridge {

// The symbols of the atom inputs that carry pin updates and MIDI; no pin's
// symbol takes them.
extern const char EventsSymbol[];
extern const char MidiSymbol[];

struct PluginPort {
    PortKind kind;
    const modhost::PinFacts* pin; // null for the events and the MIDI port
    std::string symbol; // a valid LV2 symbol, unique among the plug-in's
};

// The ports in LV2 port order: one per stream pin (a tempo port for those
// of options.tempoPins) and per input of a value type a control port can
// hold, in pin order, then the events port, then the MIDI port when asked.
std::vector<PluginPort> pluginPorts(
    const modhost::ModuleFacts& facts, const BundleOptions& options);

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
