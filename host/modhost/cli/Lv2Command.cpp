// modhost lv2: writes an LV2 bundle through which 64-bit LV2 hosts run a
// module library: the library itself, the bridge's shell (the LV2 binary)
// and helper (the 32-bit program that hosts the module), the manifest, the
// plug-in's description, and the port table the shell reads at instantiate.
#include "cli/Commands.h"

#include "cli/CommandLine.h"
#include "io/Json.h"
#include "io/OutputFile.h"
#include "session/ModuleFacts.h"

#include "host/NumberText.h"

#include <sep/abi/Pins.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace modhost {

const std::string Lv2Help =
    "usage: modhost lv2 LIB DIR [--cv] [--timeout S]\n"
    "\n"
    "Loads the module library LIB, describes it and writes the LV2 bundle DIR:\n"
    "manifest.ttl, module.ttl, the port table bridge.ports, LIB copied in as\n"
    "Module.sep, the bridge's LV2 binary and its helper program. Copy DIR into\n"
    "~/.lv2 (or another folder of LV2_PATH) and any LV2 host finds the module.\n"
    "DIR must not exist, or be a bundle this command wrote, which is replaced.\n"
    "Nothing is left at DIR when the module cannot be loaded or described.\n"
    "\n"
    "Ports: a stream pin becomes an audio port, an Enumerated input a control\n"
    "port with its choices as scale points, a Boolean input a toggle, an\n"
    "Integer or Forwarded input an integer control port; an optional atom input\n"
    "carries pin updates at exact frames. Other pins have no port.\n"
    "\n"
    "  --cv            stream pins become CV ports (for modular hosts)\n"
    "  --timeout S     end modhost when a call into the module (or the load) does\n"
    "                  not return within S seconds, 1 or more (default 120)\n";

namespace {

// Beside modhost in the build and in an installation.
const char ShellFile[] = "sep_lv2_shell.so";
#if defined(_WIN32)
const char HelperFile[] = "sep-bridge-helper.exe";
#else
const char HelperFile[] = "sep-bridge-helper";
#endif
const char PortTableFile[] = "bridge.ports";
const char EventsSymbol[] = "pin_updates";

// A string literal of Turtle. JSON's string escapes (\", \\, \n, \r, \t,
// \uXXXX) are all Turtle escapes too, and its text is valid UTF-8.
std::string turtleString(const std::string& text) { return jsonString(text); }

// The plug-in's URI, the same for every library whose module gives the same
// identifier: bytes outside the unreserved set are percent-encoded.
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

enum class PortKind { StreamIn, StreamOut, Control };

struct Port {
    PortKind kind;
    const PinFacts* pin;
    std::string symbol;
};

// Which pins get a port, and of what kind; the order of the pins.
std::vector<Port> portsOf(const ModuleFacts& facts)
{
    std::set<std::string> taken{EventsSymbol};
    std::vector<Port> ports;
    for (const PinFacts& pin : facts.pins) {
        PortKind kind;
        if (pin.isStream())
            kind = pin.isInput() ? PortKind::StreamIn : PortKind::StreamOut;
        else if (pin.isInput() &&
            (pin.dataType == sep::Enumerated || pin.dataType == sep::Boolean ||
                pin.dataType == sep::Integer || pin.dataType == sep::Forwarded))
            kind = PortKind::Control;
        else
            continue;
        ports.push_back({kind, &pin, uniqueSymbol(pin.name, taken)});
    }
    return ports;
}

// A control port's range and default, as integers: the pins take 32-bit
// integer values.
struct ControlRange {
    int64_t minimum;
    int64_t maximum;
    int64_t defaultValue;
};

ControlRange rangeOf(const PinFacts& pin)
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
    const std::string& uri, const ModuleFacts& facts, const std::vector<Port>& ports, bool cv)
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
    for (const Port& port : ports) {
        const PinFacts& pin = *port.pin;
        out += index == 0 ? " [\n" : " , [\n";
        switch (port.kind) {
        case PortKind::StreamIn:
        case PortKind::StreamOut:
            out += std::string("        a lv2:") +
                (port.kind == PortKind::StreamIn ? "InputPort" : "OutputPort") +
                " , lv2:" + (cv ? "CVPort" : "AudioPort") + " ;\n";
            break;
        case PortKind::Control: {
            const ControlRange range = rangeOf(pin);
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
        }
        out += "        lv2:index " + std::to_string(index) + " ;\n";
        out += "        lv2:symbol \"" + port.symbol + "\" ;\n";
        out += "        lv2:name " + turtleString(pin.name.empty() ? port.symbol : pin.name) +
            "\n    ]";
        ++index;
    }
    out += index == 0 ? " [\n" : " , [\n";
    out += "        a lv2:InputPort , atom:AtomPort ;\n"
           "        atom:bufferType atom:Sequence ;\n"
           "        lv2:portProperty lv2:connectionOptional ;\n"
           "        lv2:index " +
        std::to_string(index) +
        " ;\n"
        "        lv2:symbol \"" +
        EventsSymbol +
        "\" ;\n"
        "        lv2:name \"pin updates\"\n"
        "    ] .\n";
    return out;
}

// The table the shell reads: the plug-in's URI, then one line per port, in
// port order, with the pin it stands for; the atom port last.
std::string portTable(const std::string& uri, const std::vector<Port>& ports)
{
    std::string out = "sep-bridge-ports 1\nuri " + uri + "\n";
    for (const Port& port : ports) {
        const char* kind = port.kind == PortKind::StreamIn ? "stream-in"
            : port.kind == PortKind::StreamOut             ? "stream-out"
                                                           : "control";
        out += std::string(kind) + " " + std::to_string(port.pin->index) + "\n";
    }
    return out + "events\n";
}

void writeWhole(const std::filesystem::path& path, const std::string& text)
{
    OutputFile file(path.string());
    file.write(text);
    file.close();
}

void copyInto(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        throw OutputError(
            "cannot copy " + from.string() + " to " + to.string() + ": " + error.message());
}

// Writes the bundle beside DIR under a temporary name and renames it into
// place, so that DIR is either the whole new bundle or what it was before.
void writeBundle(
    const std::string& directory, const std::string& library, const ModuleFacts& facts, bool cv)
{
    namespace fs = std::filesystem;
    const fs::path target(directory);
    std::error_code error;
    if (fs::exists(target, error) && !fs::exists(target / PortTableFile, error)) {
        if (!fs::is_directory(target, error) || !fs::is_empty(target, error))
            throw UsageError(directory + " exists and is not a bundle that modhost lv2 wrote");
    }
    const fs::path tools(sephost::executableDirectory());
    for (const char* file : {ShellFile, HelperFile}) {
        if (!fs::exists(tools / file, error))
            throw InputError("the bridge's " + std::string(file) + " is not beside modhost in " +
                tools.string());
    }
    const std::string suffix = ".partial-" + std::to_string(getpid());
    const fs::path partial = target.string() + suffix;
    fs::remove_all(partial, error);
    if (!fs::create_directories(partial, error) && error)
        throw OutputError("cannot create " + partial.string() + ": " + error.message());
    try {
        const std::string uri = pluginUri(facts);
        const std::vector<Port> ports = portsOf(facts);
        writeWhole(partial / "manifest.ttl", manifestTtl(uri));
        writeWhole(partial / "module.ttl", moduleTtl(uri, facts, ports, cv));
        writeWhole(partial / PortTableFile, portTable(uri, ports));
        copyInto(library, partial / "Module.sep");
        copyInto(tools / ShellFile, partial / ShellFile);
        copyInto(tools / HelperFile, partial / HelperFile);
        const fs::path old = target.string() + ".old-" + std::to_string(getpid());
        if (fs::exists(target, error)) {
            fs::rename(target, old, error);
            if (error)
                throw OutputError("cannot replace " + directory + ": " + error.message());
        }
        fs::rename(partial, target, error);
        if (error)
            throw OutputError("cannot create " + directory + ": " + error.message());
        fs::remove_all(old, error);
    } catch (...) {
        fs::remove_all(partial, error);
        throw;
    }
}

} // namespace

int runLv2(const std::vector<std::string>& words)
{
    Arguments arguments(words);
    const bool cv = arguments.flag("--cv");
    const unsigned timeout = takeTimeout(arguments);
    const std::vector<std::string> positional = arguments.finish();
    if (positional.size() != 2)
        throw UsageError(positional.size() < 2 ? "lv2 needs a library and a bundle folder"
                                               : "lv2 takes one library and one bundle folder");

    const ModuleFacts facts = learnModule(positional[0], 0, timeout);
    writeBundle(positional[1], positional[0], facts, cv);
    return ExitOk;
}

} // namespace modhost
