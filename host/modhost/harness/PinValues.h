// The values the checks send a value pin.
#pragma once

#include "harness/ModuleFacts.h"

#include <cstdint>
#include <vector>

namespace modhost {

// Values worth sending to a value pin: its list values, else 0, 1 and 3.
std::vector<int32_t> valuesFor(const PinFacts& pin);
// Every value the checks that compare two runs send a value pin: each
// choice of an Enumerated pin (0, 1 and 3 when it lists none), both values
// of a Boolean, both extremes of an Integer and 0, 1 and 3, and 0, 1 and 3
// for any other pin.
std::vector<int32_t> everyValue(const PinFacts& pin);

} // namespace modhost
