// The port table, `bridge.ports` in every bundle: which module pin each of
// the plug-in's LV2 ports stands for. The bundle writer (modhost lv2) writes
// it through formatPortTable; the shell reads it through parsePortTable, at
// instantiate and when the host asks for the plug-in's URI. This header is
// the format's one definition, built by both compilers (the 32-bit writer,
// the 64-bit shell).
//
//   sep-bridge-ports 1
//   uri URI                    the plug-in's URI
//   KIND [PIN...]              one line per LV2 port, in port order
//
// Every bundle carries the shell that reads its own table, so the format
// changes with the tree and a bundle never meets a reader of another version.
#pragma once

#include <cstdint>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace sepbridge {

constexpr char PortTableFile[] = "bridge.ports";
constexpr char PortTableHeading[] = "sep-bridge-ports 1";

enum class PortKind {
    StreamIn, // an audio or CV input feeding one stream input pin
    StreamOut, // an audio or CV output fed by one stream output pin
    Control, // a control input whose value updates one value pin
    Events, // the pin_updates atom input: pin updates at exact frames; no pin
    Tempo, // an atom input of time:Position whose tempo feeds one stream input pin
    Midi, // a MIDI input whose messages become data events; no pin
};

struct PortRow {
    PortKind kind;
    std::vector<int32_t> pins; // pin indices: one, none for Events and Midi
};

// The table as the file holds it.
struct PortRows {
    std::string uri;
    std::vector<PortRow> rows; // in LV2 port order
};

namespace porttable {

struct KindWord {
    PortKind kind;
    const char* word;
    size_t pins; // how many pin indices follow the word
};

constexpr KindWord KindWords[] = {
    {PortKind::StreamIn, "stream-in", 1},
    {PortKind::StreamOut, "stream-out", 1},
    {PortKind::Control, "control", 1},
    {PortKind::Events, "events", 0},
    {PortKind::Tempo, "tempo", 1},
    {PortKind::Midi, "midi", 0},
};

} // namespace porttable

inline std::string formatPortTable(const PortRows& table)
{
    std::string out = std::string(PortTableHeading) + "\nuri " + table.uri + "\n";
    for (const PortRow& port : table.rows) {
        for (const porttable::KindWord& kind : porttable::KindWords) {
            if (kind.kind == port.kind)
                out += kind.word;
        }
        for (const int32_t pin : port.pins)
            out += " " + std::to_string(pin);
        out += "\n";
    }
    return out;
}

// False when `in` is not a port table of this format: another heading, no
// URI, an unknown kind, a pin index missing, negative or in excess.
inline bool parsePortTable(std::istream& in, PortRows& table)
{
    std::string line;
    if (!std::getline(in, line) || line != PortTableHeading || !std::getline(in, line) ||
        line.compare(0, 4, "uri ") != 0 || line.size() == 4)
        return false;
    table.uri = line.substr(4);
    table.rows.clear();
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        const porttable::KindWord* kind = nullptr;
        for (const porttable::KindWord& candidate : porttable::KindWords) {
            if (word == candidate.word)
                kind = &candidate;
        }
        if (kind == nullptr)
            return false;
        PortRow port{kind->kind, {}};
        int32_t pin = -1;
        while (words >> pin) {
            if (pin < 0)
                return false;
            port.pins.push_back(pin);
        }
        if (!words.eof() || port.pins.size() != kind->pins)
            return false;
        table.rows.push_back(port);
    }
    return true;
}

} // namespace sepbridge
