// A module's pins by the role they play in a session.
#pragma once

#include "harness/ModuleFacts.h"

#include <cstdint>
#include <vector>

namespace modhost {

std::vector<int32_t> inputStreams(const ModuleFacts& facts);
std::vector<int32_t> outputStreams(const ModuleFacts& facts);
// Input pins that take values (not streams): the ones a script updates.
std::vector<int32_t> valuePins(const ModuleFacts& facts);
// The value pins, then the input streams: every pin an update may name.
std::vector<int32_t> inputPins(const ModuleFacts& facts);

} // namespace modhost
