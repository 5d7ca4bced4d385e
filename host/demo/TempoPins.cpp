#include "TempoPins.h"

#include "PinLookup.h"

#include <cstdio>

namespace sepdemo {

bool TempoPins::find(sephost::HostInstance& host)
{
    bpm = findPin(host, "BPM");
    quantize = findPin(host, "quantize");
    dotted = findPin(host, "dotted");
    delayTime = findPin(host, "delay time");
    if (bpm < 0 || quantize < 0 || dotted < 0 || delayTime < 0) {
        std::printf("  the module does not describe the pins \"BPM\", \"quantize\", \"dotted\" "
                    "and \"delay time\"\n\n");
        return false;
    }
    const std::vector<sep::PinDescription> pins = describedPins(host);
    noteLengths = sephost::parseChoices(pins[quantize].listText != nullptr ? pins[quantize].listText : "");
    dottedChoices = sephost::parseChoices(pins[dotted].listText != nullptr ? pins[dotted].listText : "");
    return true;
}

} // namespace sepdemo
