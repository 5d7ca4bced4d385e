// Whether a module takes data events, which the plug-in then offers a MIDI
// input for: the module is asked the way info asks it (the load and every
// call guarded, a fault or hang ending modhost), twice over the same blocks,
// once with data events and once without. A module takes them when its
// stream outputs or the calls it makes to the host (stream statuses,
// forwarded values) differ between the two; its sleep requests do not
// count, since a queued event holds any module's back.
#pragma once

#include "harness/ModuleFacts.h"

#include <string>

namespace sepbridge {

bool takesDataEvents(
    const std::string& library, const modhost::ModuleFacts& facts, unsigned timeoutSeconds);

} // namespace sepbridge
