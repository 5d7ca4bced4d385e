// How a host reads and shows what a module says of its pins: names for the
// direction and data-type codes, and the choices of a list pin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sephost {

// One entry of a list pin's choices: "1/8 note=3" is the label "1/8 note"
// with the value 3.
struct PinChoice {
    std::string label;
    int32_t value;
};

// "input", "output", or "direction N" for any other code.
std::string directionName(int32_t direction);

// "Enumerated", "Stream", ..., or "code N" for codes without a name.
std::string dataTypeName(int32_t code);

// The choices of a list text, comma-separated "label=value" entries, in list
// order. The value is the decimal integer after an entry's last '='; entries
// without one are left out, so a label may itself contain '='.
std::vector<PinChoice> parseChoices(const std::string& listText);

} // namespace sephost
