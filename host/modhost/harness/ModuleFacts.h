// What a host learns about a module by asking it: its three texts (dispatcher
// opcode 9) and every pin it describes (opcode 6), with the choices of a list
// pin parsed from its "label=value,..." text. Shared by info, render and the
// checks.
#pragma once

#include "host/HostInstance.h"
#include "host/ModuleLibrary.h"
#include "host/ModulePins.h"
#include "host/PinText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace modhost {

using sephost::PinChoice;

struct PinFacts {
    int32_t index = 0;
    int32_t direction = 0; // sep::PinDirection
    int32_t dataType = 0; // sep::PinDataType code as described
    std::string name;
    bool hasDefault = false; // the module wrote defaultText
    std::string defaultText;
    bool hasList = false; // the module wrote listText
    std::string listText;
    std::vector<PinChoice> choices; // parsed from listText; entries that do not parse are skipped
    void* variableAddress = nullptr;

    bool isInput() const { return direction == sep::PinInput; }
    bool isStream() const;
    // An input whose updates store a value (Enumerated, Boolean, Integer).
    bool storesValue() const;
};

struct ModuleFacts {
    bool described = false; // opcode 9 answered 1
    std::string name;
    std::string identifier;
    std::string aboutText;
    std::vector<PinFacts> pins;
};

// One instance of the loaded library's module; throws InputError when main
// gives no descriptor.
std::unique_ptr<sephost::HostInstance> createInstance(const sephost::ModuleLibrary& library);

ModuleFacts describeModule(sephost::HostInstance& instance);

using sephost::dataTypeName;
using sephost::directionName;
using sephost::parseChoices;

// The pin named `name`, or whose index `name` is; throws UsageError naming
// the pins there are.
const PinFacts& findPin(const ModuleFacts& facts, const std::string& name);

// A value for `pin` given as one of its list labels or as an integer; throws
// UsageError listing the labels.
int32_t pinValue(const PinFacts& pin, const std::string& text);

// The value a host sends for the pin's default text, read as pinValue reads
// a value; false when the module wrote no default text or one naming none.
bool defaultValue(const PinFacts& pin, int32_t& value);

} // namespace modhost
