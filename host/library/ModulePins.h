// Finding a module's pins as a host does: by asking it to describe pins 0,
// 1, 2, ... and by the names and list labels it describes. Shared by the demo
// and modhost, so that both see the same pins.
#pragma once

#include "HostInstance.h"
#include "PinText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sephost {

// No module describes more pins than this; asking stops there.
constexpr int32_t MaximumDescribedPins = 4096;

// The descriptions of pins 0, 1, 2, ... up to the first index the module
// answers 0 for, each asked with a zeroed record. The texts point into the
// module and live as long as the instance.
std::vector<sep::PinDescription> describePins(HostInstance& host);

// The index of the first pin named `name`, or -1.
int32_t pinNamed(const std::vector<sep::PinDescription>& pins, const std::string& name);

// The choice labelled `label`, or null.
const PinChoice* choiceLabelled(const std::vector<PinChoice>& choices, const std::string& label);

} // namespace sephost
