// A whole process call through the library's process entry, with 0, 1, 16 or 64
// pin updates falling due inside the block. The updates are queued in the
// measured loop, as a host queues them before each block; each one cuts the
// block and sends the output's status to the host.
#include "BenchInputs.h"
#include "LoadedModule.h"

#include <sep/abi/Pins.h>
#include "module/TempoDelayModule.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace sepbench {
namespace {

using sep::TempoDelayModule;

void processCall(benchmark::State& state, int32_t dueUpdates)
{
    std::unique_ptr<HostedModule> hosted = hostModule(state);
    if (!hosted)
        return;
    sephost::HostInstance& host = *hosted->host;
    // The tempo streams, so the working routine stays convertBlock; a
    // quarter note, as in the bare conversion the ratio compares with.
    host.queuePinUpdate(hosted->clock, TempoDelayModule::BpmPin, sep::Streaming, 0);
    host.queuePinUpdate(hosted->clock, TempoDelayModule::QuantizePin, sep::Steady,
                        TempoDelayModule::QuarterNote);
    host.process(0, 0);
    host.clearCalls();

    // Where in the block each update falls, worked out once: the host's
    // arithmetic is not what is measured.
    std::vector<uint32_t> offsets;
    for (int32_t e = 0; e < dueUpdates; ++e)
        offsets.push_back(static_cast<uint32_t>((e + 1) * BlockFrames / (dueUpdates + 1)));

    for (auto _ : state) {
        for (int32_t e = 0; e < dueUpdates; ++e) {
            host.queuePinUpdate(hosted->clock + offsets[static_cast<size_t>(e)],
                                TempoDelayModule::QuantizePin, sep::Steady,
                                e % 2 == 0 ? TempoDelayModule::EighthNote
                                           : TempoDelayModule::QuarterNote);
        }
        host.process(0, BlockFrames);
        hosted->clock += BlockFrames;
        host.clearCalls();
        benchmark::DoNotOptimize(hosted->delays->data());
        benchmark::ClobberMemory();
    }
}

} // namespace

void registerProcessBenchmarks()
{
    for (int32_t due : DueEventCounts)
        leastOfRepetitions(
            benchmark::RegisterBenchmark(processName(due).c_str(), processCall, due));
}

} // namespace sepbench
