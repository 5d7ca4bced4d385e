// Delay times for a few tempos and every note length, plain and dotted. The
// module computes every value: one process call per choice, with the two
// list pins set by pin updates at the first sample of the call and the
// tempos side by side in the input buffer.
#include "Sections.h"

#include "TempoPins.h"

#include <sep/abi/Pins.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sepdemo {

void printDelayTable(sephost::MainFunction main)
{
    std::printf("Delay times, as the module computes them\n");
    sephost::HostInstance host(main);
    if (!host.created())
        return;
    host.open();
    TempoPins pins;
    if (!pins.find(host))
        return;

    const std::vector<float> tempos = {60.0f, 90.0f, 120.0f, 140.0f, 174.0f};
    const int32_t frames = static_cast<int32_t>(tempos.size());
    std::vector<float> input = tempos;
    std::vector<float> output(tempos.size());
    host.connectStream(pins.bpm, input.data());
    host.connectStream(pins.delayTime, output.data());

    // results[note][dotted choice][tempo]
    std::vector<std::vector<std::vector<float>>> results;
    uint32_t clock = host.answers().sampleTime; // where open put the module's clock
    for (const auto& note : pins.noteLengths) {
        results.emplace_back();
        for (const auto& dotted : pins.dottedChoices) {
            host.queuePinUpdate(clock, pins.quantize, sep::OneShot, note.value);
            host.queuePinUpdate(clock, pins.dotted, sep::OneShot, dotted.value);
            host.process(0, frames);
            clock += static_cast<uint32_t>(frames);
            results.back().push_back(output);
        }
    }

    std::printf("  output value, and in ms the time it stands for (output x 100 s)\n\n");
    std::printf("  %5s  %-10s", "BPM", "quantize");
    for (size_t d = 0; d < pins.dottedChoices.size(); ++d) {
        const std::string heading = "dotted " + pins.dottedChoices[d].label;
        const bool last = d + 1 == pins.dottedChoices.size();
        std::printf("  %-*s", last ? 0 : 27, heading.c_str());
    }
    std::printf("\n");
    for (size_t t = 0; t < tempos.size(); ++t) {
        for (size_t n = 0; n < pins.noteLengths.size(); ++n) {
            if (n == 0)
                std::printf("  %5g", tempos[t]);
            else
                std::printf("  %5s", "");
            std::printf("  %-10s", pins.noteLengths[n].label.c_str());
            for (size_t d = 0; d < pins.dottedChoices.size(); ++d) {
                const float value = results[n][d][t];
                std::printf(
                    "  %-12.7g %11.3f ms", value, static_cast<double>(value) * 100.0 * 1000.0);
            }
            std::printf("\n");
        }
    }
    std::printf("\n");
}

} // namespace sepdemo
