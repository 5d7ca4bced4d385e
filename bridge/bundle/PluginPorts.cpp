#include "bundle/PluginPorts.h"

#include "host/NumberText.h"

#include <sep/abi/Pins.h>

#include <algorithm>
#include <set>

namespace sepbridge {

using modhost::ModuleFacts;
using modhost::PinChoice;
using modhost::PinFacts;

const char EventsSymbol[] = "pin_updates";
const char MidiSymbol[] = "midi_in";

namespace {

// An LV2 symbol ([A-Za-z_][A-Za-z0-9_]*) from a pin's name, made unique
// among `taken` by a numbered suffix.
std::string uniqueSymbol(const std::string& name, std::set<std::string>& taken)
{
    std::string symbol;
    for (const char c : name) {
        const bool word =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        symbol += word ? c : '_';
    }
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9'))
        symbol = "pin_" + symbol;
    std::string candidate = symbol;
    for (int suffix = 2; taken.count(candidate) != 0; ++suffix)
        candidate = symbol + "_" + std::to_string(suffix);
    taken.insert(candidate);
    return candidate;
}

} // namespace

std::vector<PluginPort> pluginPorts(const ModuleFacts& facts, const BundleOptions& options)
{
    std::set<std::string> taken{EventsSymbol, MidiSymbol};
    std::vector<PluginPort> ports;
    for (const PinFacts& pin : facts.pins) {
        const bool tempo = std::find(options.tempoPins.begin(), options.tempoPins.end(),
                               pin.index) != options.tempoPins.end();
        PortKind kind;
        if (pin.isStream() && pin.isInput() && tempo)
            kind = PortKind::Tempo;
        else if (pin.isStream())
            kind = pin.isInput() ? PortKind::StreamIn : PortKind::StreamOut;
        else if (pin.isInput() &&
            (pin.dataType == sep::Enumerated || pin.dataType == sep::Boolean ||
                pin.dataType == sep::Integer || pin.dataType == sep::Forwarded))
            kind = PortKind::Control;
        else
            continue;
        ports.push_back({kind, &pin, uniqueSymbol(pin.name, taken)});
    }
    ports.push_back({PortKind::Events, nullptr, EventsSymbol});
    if (options.midi)
        ports.push_back({PortKind::Midi, nullptr, MidiSymbol});
    return ports;
}

PortRows portTableOf(const std::string& uri, const std::vector<PluginPort>& ports)
{
    PortRows table{uri, {}};
    for (const PluginPort& port : ports) {
        PortRow row{port.kind, {}};
        if (port.pin != nullptr)
            row.pins.push_back(port.pin->index);
        table.rows.push_back(row);
    }
    return table;
}

ControlRange controlRange(const PinFacts& pin)
{
    ControlRange range{0, 0, 0};
    if (pin.dataType == sep::Boolean) {
        range = {0, 1, 0};
    } else if (pin.dataType == sep::Enumerated && !pin.choices.empty()) {
        range.minimum = range.maximum = pin.choices.front().value;
        for (const PinChoice& choice : pin.choices) {
            range.minimum = std::min<int64_t>(range.minimum, choice.value);
            range.maximum = std::max<int64_t>(range.maximum, choice.value);
        }
    } else {
        range = {INT32_MIN, INT32_MAX, 0};
    }
    int32_t value = 0;
    if (pin.hasDefault) {
        if (const PinChoice* choice = sephost::choiceLabelled(pin.choices, pin.defaultText))
            range.defaultValue = choice->value;
        else if (sephost::tryParseInt32(pin.defaultText, value))
            range.defaultValue = value;
        else
            range.defaultValue = range.minimum;
    } else {
        range.defaultValue = range.minimum;
    }
    if (pin.dataType == sep::Boolean)
        range.defaultValue = range.defaultValue != 0 ? 1 : 0;
    range.defaultValue = std::min(std::max(range.defaultValue, range.minimum), range.maximum);
    return range;
}

} // namespace sepbridge
