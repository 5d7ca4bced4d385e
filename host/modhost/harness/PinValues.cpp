#include "harness/PinValues.h"

#include <sep/abi/Pins.h>

#include <limits>

namespace modhost {

std::vector<int32_t> valuesFor(const PinFacts& pin)
{
    std::vector<int32_t> values;
    for (const PinChoice& choice : pin.choices)
        values.push_back(choice.value);
    if (values.empty())
        values = {0, 1, 3};
    return values;
}

std::vector<int32_t> everyValue(const PinFacts& pin)
{
    const uint32_t type = static_cast<uint32_t>(pin.dataType);
    if (type == sep::Boolean)
        return {0, 1};
    if (type == sep::Integer)
        return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, 1, 3};
    return valuesFor(pin);
}

} // namespace modhost
