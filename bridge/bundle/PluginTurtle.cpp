#include "bundle/PluginTurtle.h"

#include "bundle/AboutText.h"

#include "base/Quoting.h"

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

#if defined(_WIN32)
const char ModuleTarget[] = "windows-i686";
#else
const char ModuleTarget[] = "linux-i386";
#endif

// The class a catalogue files the plug-in under: a module without stream
// inputs makes sound of its own, an instrument when data events play it;
// any other is a utility, which claims no more than the pins tell.
const char* pluginClass(const std::vector<PluginPort>& ports)
{
    bool streamIn = false, streamOut = false, midi = false;
    for (const PluginPort& port : ports) {
        streamIn = streamIn || port.kind == PortKind::StreamIn || port.kind == PortKind::Tempo;
        streamOut = streamOut || port.kind == PortKind::StreamOut;
        midi = midi || port.kind == PortKind::Midi;
    }
    if (streamOut && !streamIn)
        return midi ? "lv2:InstrumentPlugin" : "lv2:GeneratorPlugin";
    return "lv2:UtilityPlugin";
}

// The version, the maintainer and their addresses, from the about text.
// A host compares lv2:minorVersion and lv2:microVersion to take the newer
// of two bundles of one URI: they are the module's major and minor numbers,
// and doap:revision its version as written.
std::string catalogueTtl(const ModuleFacts& facts)
{
    const AboutFacts about = readAboutText(facts.aboutText);
    std::string out;
    if (!about.version.empty()) {
        out += "    lv2:minorVersion " + std::to_string(about.major) + " ;\n";
        out += "    lv2:microVersion " + std::to_string(about.minor) + " ;\n";
        out += "    doap:release [ doap:revision " + turtleString(about.version) + " ] ;\n";
    }
    if (!about.maintainer.empty()) {
        out += "    doap:maintainer [\n";
        out += "        foaf:name " + turtleString(about.maintainer);
        if (!about.homepage.empty())
            out += " ;\n        foaf:homepage <" + about.homepage + ">";
        if (!about.email.empty())
            out += " ;\n        foaf:mbox <mailto:" + about.email + ">";
        out += "\n    ] ;\n";
    }
    return out;
}

} // namespace

// The target in the URI keeps a Linux and a Windows bundle of one module
// apart when a host finds both. Bytes of the identifier outside the
// unreserved set are percent-encoded.
std::string pluginUri(const ModuleFacts& facts)
{
    const std::string& key = !facts.identifier.empty() ? facts.identifier
        : !facts.name.empty()                          ? facts.name
                                                       : std::string("unnamed");
    std::string uri = std::string("urn:sep:module:") + ModuleTarget + ":";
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

std::string moduleTtl(const std::string& uri, const ModuleFacts& facts,
    const std::vector<PluginPort>& ports, const BundleOptions& options)
{
    const bool cv = options.cv;
    std::string out = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                      "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                      "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                      "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                      "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
                      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                      "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                      "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                      "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                      "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
                      "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                      "\n";
    const std::string name =
        !facts.name.empty() ? facts.name : (!facts.identifier.empty() ? facts.identifier : uri);
    out += "<" + uri + ">\n";
    out += std::string("    a lv2:Plugin , ") + pluginClass(ports) + " , doap:Project ;\n";
    out += "    doap:name " + turtleString(name) + " ;\n";
    if (!facts.aboutText.empty())
        out += "    rdfs:comment " + turtleString(facts.aboutText) + " ;\n";
    out += catalogueTtl(facts);
    out += "    lv2:optionalFeature log:log , opts:options , urid:map ;\n";
    out += "    opts:supportedOption bufsz:maxBlockLength ;\n";
    out += "    lv2:port";
    uint32_t index = 0;
    bool designated = false;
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
            // What it takes is an atom:Vector of atom:Int; a host that
            // offers it to the user shows the comment.
            out +=
                "        a lv2:InputPort , atom:AtomPort ;\n"
                "        atom:bufferType atom:Sequence ;\n"
                "        atom:supports atom:Vector ;\n"
                "        lv2:portProperty lv2:connectionOptional ;\n"
                "        rdfs:comment \"pin updates at exact frames: each event an atom:Vector of "
                "atom:Int, [pin, value] or [pin, value, status]\" ;\n";
            break;
        case PortKind::Tempo:
            // The first is also the plug-in's designated control port: the
            // one a host sends its transport to when it picks one port.
            out += "        a lv2:InputPort , atom:AtomPort ;\n"
                   "        atom:bufferType atom:Sequence ;\n"
                   "        atom:supports time:Position ;\n";
            if (!designated)
                out += "        lv2:designation lv2:control ;\n";
            designated = true;
            out += "        lv2:portProperty lv2:connectionOptional ;\n"
                   "        rdfs:comment \"the host's tempo: the beats per minute of each "
                   "time:Position feed the stream pin, 120 until the first\" ;\n";
            break;
        case PortKind::Midi:
            out +=
                "        a lv2:InputPort , atom:AtomPort ;\n"
                "        atom:bufferType atom:Sequence ;\n"
                "        atom:supports midi:MidiEvent ;\n"
                "        lv2:portProperty lv2:connectionOptional ;\n"
                "        rdfs:comment \"each MIDI message becomes a data event at its frame\" ;\n";
            break;
        }
        out += "        lv2:index " + std::to_string(index) + " ;\n";
        out += "        lv2:symbol \"" + port.symbol + "\" ;\n";
        const std::string label = port.kind == PortKind::Events ? "pin updates"
            : port.kind == PortKind::Midi                       ? "MIDI in"
            : port.pin->name.empty()                            ? port.symbol
                                                                : port.pin->name;
        out += "        lv2:name " + turtleString(label) + "\n    ]";
        ++index;
    }
    return out + " .\n";
}

} // namespace sepbridge
