// What every benchmark of the conversion works on: one host block of tempos,
// the frames the host processes at a time, and names for the results the
// closing ratios compare.
#pragma once

#include "module/ConversionKernels.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace benchmark::internal {
class Benchmark;
}

namespace sepbench {

constexpr int32_t BlockFrames = 1024;

enum class TempoShape {
    Varying, // a ramp from 40 to 240 BPM with zero and negative tempos mixed in
    Constant, // 120 BPM throughout: the common case, the tempo rarely changes
};

const char* shapeName(TempoShape shape); // "varying", "constant"

// One block of samples starting on a cache line, as hosts lay out their
// buffers, so that every benchmark meets the same alignment.
struct alignas(64) Block {
    float samples[BlockFrames];
    float* data() { return samples; }
    const float* data() const { return samples; }
};

// BlockFrames tempos of the shape; the same numbers on every call.
std::unique_ptr<Block> tempoBlock(TempoShape shape);
// BlockFrames zeros, for the delay times.
std::unique_ptr<Block> zeroBlock();

// Blocks of every kind the host may hand over, for the vector kernels side
// by side: BlockFrames tempos, and the runs one iteration converts one after
// the other from `offset` on (several short runs, or one long run).
struct KernelComparison {
    const char* name;
    std::vector<float> tempos;
    int32_t offset;
    std::vector<int32_t> runs;
};
const std::vector<KernelComparison>& kernelComparisons();

// The comparison of the varying block cut into the runs between 16 evenly
// spread pin updates; against "varying" (one run) it shows what each further
// kernel call costs.
constexpr int32_t PinUpdateCuts = 16;
constexpr const char* PinUpdateRunsName = "varying-in-17-runs";

// The two fastest kernels this processor runs, the faster last: the module's
// own and the one it falls back to where the processor lacks the other's
// instructions. Fewer where it runs fewer vector kernels.
std::vector<sep::ConversionKernel> comparedKernels();

// Benchmark names, shared by their registration and the closing ratios.
std::string moduleConversionName(TempoShape shape, int32_t note, bool dotted);
std::string kernelConversionName(const char* kernel, TempoShape shape, bool dotted);
std::string baselineName(TempoShape shape);
std::string memcpyName();
std::string kernelComparisonName(const KernelComparison& comparison, const char* kernel);
std::string processName(int32_t dueEvents);
std::string quietHostProcessName(int32_t dueEvents);
std::string queueName(bool inOrder, int32_t events);

// The due event counts per block and queue lengths that are measured.
constexpr int32_t DueEventCounts[] = {0, 1, 16, 64};
constexpr int32_t QueueLengths[] = {1000, 10000};

// Adds the "min" statistic to a registered benchmark: the least time of its
// repetitions, the one the table and the ratios show (the least disturbed by
// whatever else the machine runs).
benchmark::internal::Benchmark* leastOfRepetitions(benchmark::internal::Benchmark* registered);

void registerConversionBenchmarks();
void registerProcessBenchmarks();
void registerQueueBenchmarks();

} // namespace sepbench
