// Readable lines for the calls a module makes to the host, as `render
// --trace` prints them and as the checks quote them in their messages.
#pragma once

#include "harness/ModuleFacts.h"

#include "host/HostInstance.h"

#include <string>

namespace modhost {

// "status of pin 3 \"delay time\": OneShot (1) at sample 100", "sleep request", ...
std::string describeHostCall(const sephost::HostCall& call, const ModuleFacts* facts = nullptr);

std::string statusName(int32_t status);

} // namespace modhost
