#include "ModuleFacts.h"

#include "CommandLine.h"

#include "framework/Pin.h"

namespace modhost {

bool PinFacts::isStream() const { return static_cast<uint32_t>(dataType) == sep::Stream; }

void loadLibrary(sephost::ModuleLibrary& library, const std::string& path)
{
    if (!library.load(path))
        throw InputError(library.error());
}

std::unique_ptr<sephost::HostInstance> createInstance(const sephost::ModuleLibrary& library)
{
    auto instance = std::make_unique<sephost::HostInstance>(library.main());
    if (!instance->created())
        throw InputError(library.path() + ": main returned no descriptor");
    return instance;
}

namespace {

std::string textAt(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

} // namespace

ModuleFacts describeModule(sephost::HostInstance& instance)
{
    ModuleFacts facts;
    sep::ModuleInfo info{};
    facts.described = instance.describeModule(info);
    if (facts.described) {
        facts.name = textAt(info.name);
        facts.identifier = textAt(info.identifier);
        facts.aboutText = textAt(info.aboutText);
    }
    for (int32_t index = 0; index < MaximumDescribedPins; ++index) {
        // Null optional texts tell "not written" apart from an empty text.
        sep::PinDescription description{};
        if (!instance.describePin(index, description))
            break;
        PinFacts pin;
        pin.index = index;
        pin.direction = description.direction;
        pin.dataType = description.dataType;
        pin.name = textAt(description.name);
        pin.hasDefault = description.defaultText != nullptr;
        pin.defaultText = textAt(description.defaultText);
        pin.hasList = description.listText != nullptr;
        pin.listText = textAt(description.listText);
        pin.choices = parseChoices(pin.listText);
        pin.variableAddress = description.variableAddress;
        facts.pins.push_back(pin);
    }
    return facts;
}

std::string dataTypeName(int32_t code)
{
    switch (static_cast<uint32_t>(code)) {
    case sep::Enumerated:
        return "Enumerated";
    case sep::Forwarded:
        return "Forwarded";
    case sep::Boolean:
        return "Boolean";
    case sep::Stream:
        return "Stream";
    case sep::Integer:
        return "Integer";
    default:
        return "code " + std::to_string(code);
    }
}

std::string directionName(int32_t direction)
{
    switch (direction) {
    case sep::PinInput:
        return "input";
    case sep::PinOutput:
        return "output";
    default:
        return "direction " + std::to_string(direction);
    }
}

std::vector<PinChoice> parseChoices(const std::string& listText)
{
    std::vector<PinChoice> choices;
    size_t start = 0;
    while (start < listText.size()) {
        size_t comma = listText.find(',', start);
        if (comma == std::string::npos)
            comma = listText.size();
        const std::string entry = listText.substr(start, comma - start);
        const size_t equals = entry.rfind('=');
        int32_t value = 0;
        if (equals != std::string::npos && tryParseInt32(entry.substr(equals + 1), value))
            choices.push_back({entry.substr(0, equals), value});
        start = comma + 1;
    }
    return choices;
}

const PinFacts& findPin(const ModuleFacts& facts, const std::string& name)
{
    for (const PinFacts& pin : facts.pins) {
        if (pin.name == name)
            return pin;
    }
    int32_t index = 0;
    if (tryParseInt32(name, index) && index >= 0 && static_cast<size_t>(index) < facts.pins.size())
        return facts.pins[static_cast<size_t>(index)];
    std::string known;
    for (const PinFacts& pin : facts.pins)
        known += (known.empty() ? "" : ", ") + ("\"" + pin.name + "\"");
    throw UsageError("no pin named \"" + name + "\"; the module's pins are " +
                     (known.empty() ? std::string("none") : known));
}

int32_t pinValue(const PinFacts& pin, const std::string& text)
{
    for (const PinChoice& choice : pin.choices) {
        if (choice.label == text)
            return choice.value;
    }
    int32_t value = 0;
    if (tryParseInt32(text, value))
        return value;
    std::string labels;
    for (const PinChoice& choice : pin.choices)
        labels += (labels.empty() ? "" : ", ") + ("\"" + choice.label + "\"");
    throw UsageError("\"" + text + "\" is not a value of pin \"" + pin.name + "\"" +
                     (labels.empty() ? std::string(" (an integer is needed)")
                                     : "; its labels are " + labels + ", or give an integer"));
}

} // namespace modhost
