// The figure to set beside the bridge's round trip: the same 256-frame
// blocks of the tempo module, with a tempo that changes every block, as
// the bridge's bench feeds them, processed in this process. Prints p50,
// p99 and the worst of 100,000 process calls.
//
//   bridge_in_process_bench LIBRARY
#include "host/HostInstance.h"
#include "host/ModuleLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The tempo module's stream pins.
constexpr int32_t BpmPin = 0;
constexpr int32_t DelayPin = 3;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bridge_in_process_bench LIBRARY\n");
        return 64;
    }
    constexpr int32_t Block = 256;
    constexpr int Blocks = 100000;
    sephost::ModuleLibrary library;
    if (!library.load(argv[1])) {
        std::fprintf(stderr, "bridge_in_process_bench: %s\n", library.error().c_str());
        return 66;
    }
    sephost::HostInstance instance(library.main());
    if (!instance.created())
        return 66;
    instance.open();
    instance.setSampleRate(48000.0f);
    instance.setBlockSize(Block);
    std::vector<float> bpm(Block), delay(Block);
    instance.connectStream(BpmPin, bpm.data());
    instance.connectStream(DelayPin, delay.data());
    std::vector<double> microseconds;
    microseconds.reserve(Blocks);
    for (int block = 0; block < 1000 + Blocks; ++block) {
        for (int32_t i = 0; i < Block; ++i)
            bpm[static_cast<size_t>(i)] = 60.0f + static_cast<float>((block + i) % 240);
        const auto start = std::chrono::steady_clock::now();
        instance.process(0, Block);
        const auto end = std::chrono::steady_clock::now();
        instance.clearCalls();
        if (block >= 1000)
            microseconds.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(microseconds.begin(), microseconds.end());
    std::printf("%s in process: %d blocks of %d frames: p50 %.1f us, p99 %.1f us, worst %.1f us\n",
        argv[1], Blocks, Block, microseconds[Blocks / 2], microseconds[Blocks * 99 / 100],
        microseconds.back());
    return 0;
}
