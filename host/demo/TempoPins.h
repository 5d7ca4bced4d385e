// The tempo module's four pins, found by name in the host's view, with the
// values of the two list pins' choices.
#pragma once

#include "host/HostInstance.h"
#include "host/PinText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sepdemo {

struct TempoPins {
    int32_t bpm = -1;
    int32_t quantize = -1;
    int32_t dotted = -1;
    int32_t delayTime = -1;
    std::vector<sephost::PinChoice> noteLengths; // "quantize" choices
    std::vector<sephost::PinChoice> dottedChoices;

    // False, with a line on standard output, when a pin is missing.
    bool find(sephost::HostInstance& host);
};

} // namespace sepdemo
