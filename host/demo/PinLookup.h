// Finding a module's pins as a host does: by the names the module describes.
#pragma once

#include "host/HostInstance.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sepdemo {

// The descriptions of pins 0, 1, 2, ... up to the first index the module
// answers 0 for, each asked with a zeroed record as a host asks.
std::vector<sep::PinDescription> describedPins(sephost::HostInstance& host);

// The index of the pin named `name`, or -1 when no described pin has it.
int32_t findPin(sephost::HostInstance& host, const std::string& name);

} // namespace sepdemo
