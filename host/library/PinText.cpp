#include "PinText.h"

#include "NumberText.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/Pins.h>

namespace sephost {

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

} // namespace sephost
