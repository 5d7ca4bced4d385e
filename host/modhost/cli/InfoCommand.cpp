// modhost info: what a host sees of a module once it has opened it.
#include "cli/Commands.h"

#include "base/Quoting.h"
#include "cli/CommandLine.h"
#include "harness/ModuleFacts.h"
#include "io/OutputFile.h"
#include "sandbox/ChildProcess.h"
#include "sandbox/RunningCall.h"

#include <cstdio>
#include <string>

namespace modhost {

const std::string InfoHelp =
    "usage: modhost info LIB [--json] [--host-pins N] [--timeout S]\n"
    "\n"
    "Loads the module library LIB, creates and opens one instance and prints what\n"
    "the host sees: the module's name, identifier and about text, and every pin\n"
    "with its index, direction, data type, default text and parsed choices.\n"
    "\n"
    "  --json          print one JSON object instead of text\n"
    "  --timeout S     end modhost when a call into the module (or the load) does\n"
    "                  not return within S seconds, 1 or more (default 120)\n"
    "  --host-pins N   the host's pin count answered at open (default 0: the pin\n"
    "                  table holds the described pins)\n";

namespace {

void printText(const std::string& path, const ModuleFacts& facts, int32_t hostPins)
{
    FILE* out = reportStream();
    std::fprintf(out, "library     %s\n", path.c_str());
    if (!facts.described)
        std::fprintf(out, "module      (describe-module answered 0)\n");
    std::fprintf(out, "name        %s\n", facts.name.c_str());
    std::fprintf(out, "identifier  %s\n", facts.identifier.c_str());
    std::fprintf(out, "host pins   %d (answered at open)\n", hostPins);
    std::fprintf(out, "about\n");
    size_t start = 0;
    while (start <= facts.aboutText.size() && !facts.aboutText.empty()) {
        size_t end = facts.aboutText.find('\n', start);
        if (end == std::string::npos)
            end = facts.aboutText.size();
        std::fprintf(out, "  | %s\n", facts.aboutText.substr(start, end - start).c_str());
        start = end + 1;
    }
    std::fprintf(out, "pins (%zu described)\n", facts.pins.size());
    std::fprintf(out, "  %-5s %-9s %-12s %-16s %-8s %s\n", "index", "direction", "type", "name",
        "default", "choices");
    for (const PinFacts& pin : facts.pins) {
        std::string choices;
        for (const PinChoice& choice : pin.choices)
            choices +=
                (choices.empty() ? "" : ", ") + (choice.label + "=" + std::to_string(choice.value));
        if (pin.hasList && pin.choices.empty())
            choices = "(unparsed) " + pin.listText;
        const std::string name = "\"" + pin.name + "\"";
        std::fprintf(out, "  %-5d %-9s %-12s %-16s %-8s %s\n", pin.index,
            directionName(pin.direction).c_str(), dataTypeName(pin.dataType).c_str(), name.c_str(),
            pin.hasDefault ? pin.defaultText.c_str() : "-",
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
        out +=
            ",\"default\":" + (pin.hasDefault ? jsonString(pin.defaultText) : std::string("null"));
        out += ",\"list\":" + (pin.hasList ? jsonString(pin.listText) : std::string("null"));
        out += ",\"choices\":[";
        for (size_t i = 0; i < pin.choices.size(); ++i) {
            out += (i > 0 ? "," : "") +
                ("{\"label\":" + jsonString(pin.choices[i].label) +
                    ",\"value\":" + std::to_string(pin.choices[i].value) + "}");
        }
        out += "]}";
    }
    out += "]}\n";
    std::fputs(out.c_str(), reportStream());
}

} // namespace

ModuleFacts learnModule(const std::string& path, int32_t hostPins, unsigned timeout)
{
    separateModuleOutput();
    reportModuleCrashes(timeout);
    GuardedLibrary library(path, timeout);
    ModuleFacts facts;
    {
        noteRunningCall("main");
        const std::unique_ptr<sephost::HostInstance> instance = createInstance(library.library());
        instance->answers().pinCount = hostPins;
        noteRunningCall("open");
        instance->open();
        noteRunningCall("describe");
        facts = describeModule(*instance);
        noteRunningCall("close");
        instance->close();
        noteNoCall();
    }
    library.unload();
    return facts;
}

int runInfo(const std::vector<std::string>& words)
{
    Arguments arguments(words);
    const bool json = arguments.flag("--json");
    const int32_t hostPins = parseInt32(arguments.value("--host-pins", "0"), "--host-pins");
    const unsigned timeout = takeTimeout(arguments);
    const std::string path = oneLibrary(arguments.finish(), "info");

    const ModuleFacts facts = learnModule(path, hostPins, timeout);
    if (json)
        printJson(path, facts, hostPins);
    else
        printText(path, facts, hostPins);
    return ExitOk;
}

} // namespace modhost
