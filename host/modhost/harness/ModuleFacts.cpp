#include "harness/ModuleFacts.h"

#include "base/Errors.h"

#include "host/NumberText.h"

#include <sep/abi/Pins.h>

namespace modhost {

bool PinFacts::isStream() const { return static_cast<uint32_t>(dataType) == sep::Stream; }

bool PinFacts::storesValue() const
{
    const uint32_t type = static_cast<uint32_t>(dataType);
    return isInput() && (type == sep::Enumerated || type == sep::Boolean || type == sep::Integer);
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
    const std::vector<sep::PinDescription> described = sephost::describePins(instance);
    for (size_t index = 0; index < described.size(); ++index) {
        // Null optional texts tell "not written" apart from an empty text.
        const sep::PinDescription& description = described[index];
        PinFacts pin;
        pin.index = static_cast<int32_t>(index);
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

const PinFacts& findPin(const ModuleFacts& facts, const std::string& name)
{
    for (const PinFacts& pin : facts.pins) {
        if (pin.name == name)
            return pin;
    }
    int32_t index = 0;
    if (sephost::tryParseInt32(name, index) && index >= 0 &&
        static_cast<size_t>(index) < facts.pins.size())
        return facts.pins[static_cast<size_t>(index)];
    std::string known;
    for (const PinFacts& pin : facts.pins)
        known += (known.empty() ? "" : ", ") + ("\"" + pin.name + "\"");
    throw UsageError("no pin named \"" + name + "\"; the module's pins are " +
        (known.empty() ? std::string("none") : known));
}

int32_t pinValue(const PinFacts& pin, const std::string& text)
{
    if (const PinChoice* choice = sephost::choiceLabelled(pin.choices, text))
        return choice->value;
    int32_t value = 0;
    if (sephost::tryParseInt32(text, value))
        return value;
    std::string labels;
    for (const PinChoice& choice : pin.choices)
        labels += (labels.empty() ? "" : ", ") + ("\"" + choice.label + "\"");
    throw UsageError("\"" + text + "\" is not a value of pin \"" + pin.name + "\"" +
        (labels.empty() ? std::string(" (an integer is needed)")
                        : "; its labels are " + labels + ", or give an integer"));
}

bool defaultValue(const PinFacts& pin, int32_t& value)
{
    if (!pin.hasDefault)
        return false;
    if (const PinChoice* choice = sephost::choiceLabelled(pin.choices, pin.defaultText)) {
        value = choice->value;
        return true;
    }
    return sephost::tryParseInt32(pin.defaultText, value);
}

} // namespace modhost
