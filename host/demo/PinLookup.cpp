#include "PinLookup.h"

#include <cstdlib>

namespace sepdemo {

std::vector<sep::PinDescription> describedPins(sephost::HostInstance& host)
{
    constexpr int32_t MostPins = 256; // a module that never answers 0 is cut off here
    std::vector<sep::PinDescription> pins;
    for (int32_t index = 0; index < MostPins; ++index) {
        sep::PinDescription record{};
        if (!host.describePin(index, record))
            break;
        pins.push_back(record);
    }
    return pins;
}

int32_t findPin(sephost::HostInstance& host, const std::string& name)
{
    const std::vector<sep::PinDescription> pins = describedPins(host);
    for (size_t index = 0; index < pins.size(); ++index) {
        if (pins[index].name != nullptr && name == pins[index].name)
            return static_cast<int32_t>(index);
    }
    return -1;
}

std::vector<std::pair<std::string, int32_t>> listChoices(const char* listText)
{
    std::vector<std::pair<std::string, int32_t>> choices;
    if (listText == nullptr)
        return choices;
    const std::string list = listText;
    size_t begin = 0;
    while (begin <= list.size()) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos)
            end = list.size();
        const std::string entry = list.substr(begin, end - begin);
        const size_t equals = entry.rfind('=');
        if (equals != std::string::npos && equals + 1 < entry.size()) {
            char* rest = nullptr;
            const long value = std::strtol(entry.c_str() + equals + 1, &rest, 10);
            if (*rest == '\0')
                choices.emplace_back(entry.substr(0, equals), static_cast<int32_t>(value));
        }
        begin = end + 1;
    }
    return choices;
}

} // namespace sepdemo
