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

} // namespace sepdemo
