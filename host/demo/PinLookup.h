// Finding a module's pins as a host does: by the names the module describes.
#pragma once

#include "host/HostInstance.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sepdemo {

// The descriptions of pins 0, 1, 2, ... up to the first index the module
// answers 0 for, each asked with a zeroed record as a host asks.
std::vector<sep::PinDescription> describedPins(sephost::HostInstance& host);

// The index of the pin named `name`, or -1 when no described pin has it.
int32_t findPin(sephost::HostInstance& host, const std::string& name);

// The choices of an Enumerated pin's list text (null: none), as (label, value) pairs in
// list order: "NO=0,YES=1" gives ("NO", 0), ("YES", 1). Entries without a
// number after their last '=' are left out.
std::vector<std::pair<std::string, int32_t>> listChoices(const char* listText);

} // namespace sepdemo
