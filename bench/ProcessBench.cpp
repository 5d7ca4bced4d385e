// A whole process call through the library's process entry, with 0, 1, 16 or 64
// pin updates falling due inside the block. The updates are queued in the
// measured loop, as a host queues them before each block; each one cuts the
// block and sends the output's status to the host.
//
// Twice: through the stand-in host library, which records every call the
// module makes to it, and through a quiet host that calls the entries
// directly and answers every callback with 0, so that what remains is the
// module's own cost of an update.
#include "BenchInputs.h"
#include "LoadedModule.h"

#include "module/TempoDelayModule.h"
#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/Pins.h>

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
    host.queuePinUpdate(
        hosted->clock, TempoDelayModule::QuantizePin, sep::Steady, TempoDelayModule::QuarterNote);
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
                e % 2 == 0 ? TempoDelayModule::EighthNote : TempoDelayModule::QuarterNote);
        }
        host.process(0, BlockFrames);
        hosted->clock += BlockFrames;
        host.clearCalls();
        benchmark::DoNotOptimize(hosted->delays->data());
        benchmark::ClobberMemory();
    }
}

intptr_t SEP_CDECL quietHost(sep::ModuleDescriptor*, int32_t, int32_t, int32_t, intptr_t, float)
{
    return 0; // sample time 0 at open; nothing else is asked of it
}

int32_t request(sep::ModuleDescriptor* descriptor, int32_t opcode, int32_t index = 0,
    int32_t value = 0, const void* pointer = nullptr)
{
    return descriptor->dispatchEntry(
        descriptor, opcode, index, value, reinterpret_cast<intptr_t>(pointer), 0.0f);
}

void queueUpdate(
    sep::ModuleDescriptor* descriptor, uint32_t at, int32_t pin, int32_t status, int32_t value)
{
    const sep::EventRecord record{at, sep::PinUpdate, status, value, pin};
    request(descriptor, sep::DispatchQueueEvent, 0, 0, &record);
}

void connect(sep::ModuleDescriptor* descriptor, int32_t pin, float* buffer)
{
    sep::PinDescription description{};
    if (request(descriptor, sep::DispatchDescribePin, pin, 0, &description) != 0)
        *static_cast<float**>(description.variableAddress) = buffer;
}

void processCallQuietHost(benchmark::State& state, int32_t dueUpdates)
{
    sephost::ModuleLibrary& library = loadedModule();
    if (!library.loaded()) {
        state.SkipWithError(library.error().c_str());
        return;
    }
    sep::ModuleDescriptor* descriptor = library.main()(&quietHost);
    if (descriptor == nullptr) {
        state.SkipWithError("main gave no descriptor");
        return;
    }
    std::unique_ptr<Block> tempos = tempoBlock(TempoShape::Varying);
    std::unique_ptr<Block> delays = zeroBlock();
    request(descriptor, sep::DispatchOpen);
    request(descriptor, sep::DispatchSetBlockSize, 0, BlockFrames);
    connect(descriptor, TempoDelayModule::BpmPin, tempos->data());
    connect(descriptor, TempoDelayModule::DelayTimePin, delays->data());
    queueUpdate(descriptor, 0, TempoDelayModule::BpmPin, sep::Streaming, 0);
    queueUpdate(
        descriptor, 0, TempoDelayModule::QuantizePin, sep::Steady, TempoDelayModule::QuarterNote);
    descriptor->processEntry(descriptor, 0, 0);

    std::vector<uint32_t> offsets;
    for (int32_t e = 0; e < dueUpdates; ++e)
        offsets.push_back(static_cast<uint32_t>((e + 1) * BlockFrames / (dueUpdates + 1)));
    uint32_t clock = 0;
    for (auto _ : state) {
        for (int32_t e = 0; e < dueUpdates; ++e) {
            queueUpdate(descriptor, clock + offsets[static_cast<size_t>(e)],
                TempoDelayModule::QuantizePin, sep::Steady,
                e % 2 == 0 ? TempoDelayModule::EighthNote : TempoDelayModule::QuarterNote);
        }
        descriptor->processEntry(descriptor, 0, BlockFrames);
        clock += BlockFrames;
        benchmark::DoNotOptimize(delays->data());
        benchmark::ClobberMemory();
    }
    request(descriptor, sep::DispatchClose);
}

} // namespace

void registerProcessBenchmarks()
{
    for (int32_t due : DueEventCounts)
        leastOfRepetitions(
            benchmark::RegisterBenchmark(processName(due).c_str(), processCall, due));
    for (int32_t due : DueEventCounts)
        leastOfRepetitions(benchmark::RegisterBenchmark(
            quietHostProcessName(due).c_str(), processCallQuietHost, due));
}

} // namespace sepbench
