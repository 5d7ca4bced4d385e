#include "bundle/PluginTurtle.h"

#include "io/Json.h"

#include <sep/abi/Pins.h>

#include <cstdio>

namespace sepbridge {

using modhost::ModuleFacts;
using modhost::PinFacts;

const char ShellFile[] = "sep_lv2_shell.so";

namespace {

// A string literal of Turtle. JSON's string escapes (\", \\, \n, \r, \t,
// \uXXXX) are all Turtle escapes too, and its text is valid UTF-8.
std::string turtleString(const std::string& text) { return modhost::jsonString(text); }

} // namespace

// Bytes outside the unreserved set are percent-encoded.
std::string pluginUri(const ModuleFacts& facts)
{
    const std::string& key = !facts.identifier.empty() ? facts.identifier
        : !facts.name.empty()                          ? facts.name
                                                       : std::string("unnamed");
    std::string uri = "urn:sep:module:";
    for (const char byte : key) {
        const unsigned char c = static_cast<unsigned char>(byte);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            uri += byte;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

std::string manifestTtl(const std::string& uri)
{
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "\n"
           "<" +
        uri +
        ">\n"
        "    a lv2:Plugin ;\n"
        "    lv2:binary <" +
        ShellFile +
        "> ;\n"
        "    rdfs:seeAlso <module.ttl> .\n";
}

std::string moduleTtl(
    const std::string& uri, const ModuleFacts& facts, const std::vector<PluginPort>& ports, bool cv)
{
    std::string out = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                      "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                      "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                      "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
                      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                      "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                      "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                      "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                      "\n";
    const std::string name =
        !facts.name.empty() ? facts.name : (!facts.identifier.empty() ? facts.identifier : uri);
    out += "<" + uri + ">\n";
    out += "    a lv2:Plugin ;\n";
    out += "    doap:name " + turtleString(name) + " ;\n";
    if (!facts.aboutText.empty())
        out += "    rdfs:comment " + turtleString(facts.aboutText) + " ;\n";
    out += "    lv2:optionalFeature log:log , opts:options , urid:map ;\n";
    out += "    opts:supportedOption bufsz:maxBlockLength ;\n";
    out += "    lv2:port";
    uint32_t index = 0;
    for (const PluginPort& port : ports) {
        out += index == 0 ? " [\n" : " , [\n";
        switch (port.kind) {
        case PortKind::StreamIn:
        case PortKind::StreamOut:
            out += std::string("        a lv2:") +
                (port.kind == PortKind::StreamIn ? "InputPort" : "OutputPort") +
                " , lv2:" + (cv ? "CVPort" : "AudioPort") + " ;\n";
            break;
        case PortKind::Control: {
            const PinFacts& pin = *port.pin;
            const ControlRange range = controlRange(pin);
            out += "        a lv2:InputPort , lv2:ControlPort ;\n";
            out += "        lv2:default " + std::to_string(range.defaultValue) + ".0 ;\n";
            out += "        lv2:minimum " + std::to_string(range.minimum) + ".0 ;\n";
            out += "        lv2:maximum " + std::to_string(range.maximum) + ".0 ;\n";
            if (pin.dataType == sep::Boolean) {
                out += "        lv2:portProperty lv2:toggled ;\n";
            } else {
                out += "        lv2:portProperty lv2:integer";
                if (pin.dataType == sep::Enumerated && !pin.choices.empty())
                    out += " , lv2:enumeration";
                out += " ;\n";
            }
            if (pin.dataType == sep::Enumerated && !pin.choices.empty()) {
                out += "        lv2:scalePoint";
                for (size_t i = 0; i < pin.choices.size(); ++i) {
                    out += std::string(i == 0 ? " [" : " , [") + " rdfs:label " +
                        turtleString(pin.choices[i].label) + " ; rdf:value " +
                        std::to_string(pin.choices[i].value) + ".0 ]";
                }
                out += " ;\n";
            }
            break;
        }
        case PortKind::Events:
            out += "        a lv2:InputPort , atom:AtomPort ;\n"
                   "        atom:bufferType atom:Sequence ;\n"
                   "        lv2:portProperty lv2:connectionOptional ;\n";
            break;
        }
        out += "        lv2:index " + std::to_string(index) + " ;\n";
        out += "        lv2:symbol \"" + port.symbol + "\" ;\n";
        const std::string label = port.kind == PortKind::Events ? "pin updates"
            : port.pin->name.empty()                            ? port.symbol
                                                                : port.pin->name;
        out += "        lv2:name " + turtleString(label) + "\n    ]";
        ++index;
    }
    return out + " .\n";
}

} // namespace sepbridge
