#include "TempoPins.h"

#include "host/ModulePins.h"

#include <cstdio>

namespace sepdemo {

bool TempoPins::find(sephost::HostInstance& host)
{
    const std::vector<sep::PinDescription> pins = sephost::describePins(host);
    bpm = sephost::pinNamed(pins, "BPM");
    quantize = sephost::pinNamed(pins, "quantize");
    dotted = sephost::pinNamed(pins, "dotted");
    delayTime = sephost::pinNamed(pins, "delay time");
    if (bpm < 0 || quantize < 0 || dotted < 0 || delayTime < 0) {
        std::printf("  the module does not describe the pins \"BPM\", \"quantize\", \"dotted\" "
                    "and \"delay time\"\n\n");
        return false;
    }
    noteLengths =
        sephost::parseChoices(pins[quantize].listText != nullptr ? pins[quantize].listText : "");
    dottedChoices =
        sephost::parseChoices(pins[dotted].listText != nullptr ? pins[dotted].listText : "");
    return true;
}

} // namespace sepdemo
