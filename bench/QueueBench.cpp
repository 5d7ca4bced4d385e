// Queueing N events through the dispatch entry, in time order (as hosts
// queue: each one goes behind the tail) and in reverse order (each one is the
// earliest so far and goes to the front). The events are of a kind that has no effect; a process
// call of 0 frames, outside the measured time, applies them all before the next iteration.
#include "BenchInputs.h"
#include "LoadedModule.h"

#include <benchmark/benchmark.h>

namespace sepbench {
namespace {

constexpr int32_t NoEffectKind = 1;

void queueEvents(benchmark::State& state, bool inOrder, int32_t count)
{
    std::unique_ptr<HostedModule> hosted = hostModule(state);
    if (!hosted)
        return;
    sephost::HostInstance& host = *hosted->host;
    for (auto _ : state) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t step = inOrder ? i : count - 1 - i;
            host.queueEvent(hosted->clock + static_cast<uint32_t>(step), NoEffectKind);
        }
        state.PauseTiming();
        host.process(0, 0);
        state.ResumeTiming();
    }
}

} // namespace

void registerQueueBenchmarks()
{
    for (bool inOrder : {true, false}) {
        for (int32_t count : QueueLengths) {
            leastOfRepetitions(benchmark::RegisterBenchmark(
                queueName(inOrder, count).c_str(), queueEvents, inOrder, count));
        }
    }
}

} // namespace sepbench
