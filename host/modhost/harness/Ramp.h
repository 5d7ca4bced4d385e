// The stream input the checks that convert samples feed a pin.
#pragma once

#include "harness/ModuleFacts.h"

#include <cstdint>
#include <vector>

namespace modhost {

// A stream input worth converting: a ramp through the pin's default (or 1 to
// 240) with a few steps, so that every frame differs from its neighbours.
std::vector<float> rampFor(const PinFacts& pin, uint32_t length, uint32_t seed);

} // namespace modhost
