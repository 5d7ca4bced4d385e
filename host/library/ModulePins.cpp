#include "ModulePins.h"

namespace sephost {

std::vector<sep::PinDescription> describePins(HostInstance& host)
{
    std::vector<sep::PinDescription> pins;
    for (int32_t index = 0; index < MaximumDescribedPins; ++index) {
        sep::PinDescription record{};
        if (!host.describePin(index, record))
            break;
        pins.push_back(record);
    }
    return pins;
}

int32_t pinNamed(const std::vector<sep::PinDescription>& pins, const std::string& name)
{
    for (size_t index = 0; index < pins.size(); ++index) {
        if (pins[index].name != nullptr && name == pins[index].name)
            return static_cast<int32_t>(index);
    }
    return -1;
}

const PinChoice* choiceLabelled(const std::vector<PinChoice>& choices, const std::string& label)
{
    for (const PinChoice& choice : choices) {
        if (choice.label == label)
            return &choice;
    }
    return nullptr;
}

} // namespace sephost
