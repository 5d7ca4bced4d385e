#include "harness/PinRoles.h"

namespace modhost {

namespace {

template <class Keep> std::vector<int32_t> pinsWhere(const ModuleFacts& facts, Keep keep)
{
    std::vector<int32_t> pins;
    for (const PinFacts& pin : facts.pins) {
        if (keep(pin))
            pins.push_back(pin.index);
    }
    return pins;
}

} // namespace

std::vector<int32_t> inputStreams(const ModuleFacts& facts)
{
    return pinsWhere(facts, [](const PinFacts& pin) { return pin.isStream() && pin.isInput(); });
}

std::vector<int32_t> outputStreams(const ModuleFacts& facts)
{
    return pinsWhere(facts, [](const PinFacts& pin) { return pin.isStream() && !pin.isInput(); });
}

std::vector<int32_t> valuePins(const ModuleFacts& facts)
{
    return pinsWhere(facts, [](const PinFacts& pin) { return pin.isInput() && !pin.isStream(); });
}

std::vector<int32_t> inputPins(const ModuleFacts& facts)
{
    std::vector<int32_t> pins = valuePins(facts);
    const std::vector<int32_t> streams = inputStreams(facts);
    pins.insert(pins.end(), streams.begin(), streams.end());
    return pins;
}

} // namespace modhost
