// modhost info: what a host sees of a module once it has opened it.
#include "cli/Commands.h"

#include "cli/CommandLine.h"
#include "io/Json.h"
#include "sandbox/ChildProcess.h"
#include "session/ModuleFacts.h"

#include <cstdio>
#include <string>

namespace modhost {

const char InfoHelp[] =
    "usage: modhost info LIB [--json] [--host-pins N]\n"
    "\n"
    "Loads the module library LIB, creates and opens one instance and prints what\n"
    "the host sees: the module's name, identifier and about text, and every pin\n"
    "with its index, direction, data type, default text and parsed choices.\n"
    "\n"
    "  --json          print one JSON object instead of text\n"
    "  --host-pins N   the host's pin count answered at open (default 0: the pin\n"
    "                  table holds the described pins)\n"
    "\n"
    "Exit codes: 0 shown, 64 bad usage, 66 a library that cannot be used, 70 the\n"
    "module crashed.\n";

namespace {

void printText(const std::string& path, const ModuleFacts& facts, int32_t hostPins)
{
    std::printf("library     %s\n", path.c_str());
    if (!facts.described)
        std::printf("module      (describe-module answered 0)\n");
    std::printf("name        %s\n", facts.name.c_str());
    std::printf("identifier  %s\n", facts.identifier.c_str());
    std::printf("host pins   %d (answered at open)\n", hostPins);
    std::printf("about\n");
    size_t start = 0;
    while (start <= facts.aboutText.size() && !facts.aboutText.empty()) {
        size_t end = facts.aboutText.find('\n', start);
        if (end == std::string::npos)
            end = facts.aboutText.size();
        std::printf("  | %s\n", facts.aboutText.substr(start, end - start).c_str());
        start = end + 1;
    }
    std::printf("pins (%zu described)\n", facts.pins.size());
    std::printf("  %-5s %-9s %-12s %-16s %-8s %s\n", "index", "direction", "type", "name",
                "default", "choices");
    for (const PinFacts& pin : facts.pins) {
        std::string choices;
        for (const PinChoice& choice : pin.choices)
            choices += (choices.empty() ? "" : ", ") + (choice.label + "=" + std::to_string(choice.value));
        if (pin.hasList && pin.choices.empty())
            choices = "(unparsed) " + pin.listText;
        const std::string name = "\"" + pin.name + "\"";
        std::printf("  %-5d %-9s %-12s %-16s %-8s %s\n", pin.index,
                    directionName(pin.direction).c_str(), dataTypeName(pin.dataType).c_str(),
                    name.c_str(), pin.hasDefault ? pin.defaultText.c_str() : "-",
                    choices.empty() ? "-" : choices.c_str());
    }
}

void printJson(const std::string& path, const ModuleFacts& facts, int32_t hostPins)
{
    std::string out = "{";
    out += "\"library\":" + jsonString(path);
    out += ",\"described\":" + std::string(facts.described ? "true" : "false");
    out += ",\"name\":" + jsonString(facts.name);
    out += ",\"identifier\":" + jsonString(facts.identifier);
    out += ",\"about\":" + jsonString(facts.aboutText);
    out += ",\"hostPinCount\":" + std::to_string(hostPins);
    out += ",\"pins\":[";
    for (const PinFacts& pin : facts.pins) {
        if (pin.index > 0)
            out += ",";
        out += "{\"index\":" + std::to_string(pin.index);
        out += ",\"name\":" + jsonString(pin.name);
        out += ",\"direction\":" + jsonString(directionName(pin.direction));
        out += ",\"dataType\":" + std::to_string(pin.dataType);
        out += ",\"dataTypeName\":" + jsonString(dataTypeName(pin.dataType));
        out += ",\"default\":" + (pin.hasDefault ? jsonString(pin.defaultText) : std::string("null"));
        out += ",\"list\":" + (pin.hasList ? jsonString(pin.listText) : std::string("null"));
        out += ",\"choices\":[";
        for (size_t i = 0; i < pin.choices.size(); ++i) {
            out += (i > 0 ? "," : "") + ("{\"label\":" + jsonString(pin.choices[i].label) +
                                         ",\"value\":" + std::to_string(pin.choices[i].value) + "}");
        }
        out += "]}";
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
}

} // namespace

int runInfo(const std::vector<std::string>& words)
{
    Arguments arguments(words);
    const bool json = arguments.flag("--json");
    const int32_t hostPins = parseInt32(arguments.value("--host-pins", "0"), "--host-pins");
    const std::vector<std::string> positional = arguments.finish();
    if (positional.size() != 1)
        throw UsageError(positional.empty() ? "info needs a library" : "info takes one library");

    reportModuleCrashes();
    sephost::ModuleLibrary library;
    loadLibrary(library, positional[0]);
    const std::unique_ptr<sephost::HostInstance> instance = createInstance(library);
    instance->answers().pinCount = hostPins;
    instance->open();
    const ModuleFacts facts = describeModule(*instance);
    if (json)
        printJson(positional[0], facts, hostPins);
    else
        printText(positional[0], facts, hostPins);
    return ExitOk;
}

} // namespace modhost
