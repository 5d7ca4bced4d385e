#include "BenchInputs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

namespace sepbench {
namespace {

double least(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

} // namespace

benchmark::internal::Benchmark* leastOfRepetitions(benchmark::internal::Benchmark* registered)
{
    return registered->ComputeStatistics("min", least);
}

const char* shapeName(TempoShape shape)
{
    return shape == TempoShape::Varying ? "varying" : "constant";
}

// Every 97th tempo is 0 and every 211th negative: a host's stream may stop
// or jump back, and those positions take the "not above 0" branch.
std::unique_ptr<Block> tempoBlock(TempoShape shape)
{
    std::unique_ptr<Block> block(new Block);
    for (int32_t p = 0; p < BlockFrames; ++p) {
        float tempo = 120.0f;
        if (shape == TempoShape::Varying) {
            tempo = 40.0f + 200.0f * static_cast<float>(p) / (BlockFrames - 1);
            if (p % 97 == 96)
                tempo = 0.0f;
            if (p % 211 == 210)
                tempo = -tempo;
        }
        block->samples[p] = tempo;
    }
    return block;
}

std::unique_ptr<Block> zeroBlock() { return std::unique_ptr<Block>(new Block{}); }

namespace {

std::vector<float> blockOf(TempoShape shape)
{
    const std::unique_ptr<Block> block = tempoBlock(shape);
    return std::vector<float>(block->samples, block->samples + BlockFrames);
}

// Each tempo from `pattern` in turn, every position, for the whole block.
std::vector<float> cycled(std::vector<float> pattern)
{
    std::vector<float> tempos(BlockFrames);
    for (int32_t p = 0; p < BlockFrames; ++p)
        tempos[p] = pattern[p % pattern.size()];
    return tempos;
}

// The runs 16 pin updates spread evenly over the block cut it into, as the
// process benchmarks place them: 60 or 61 frames each.
std::vector<int32_t> pinUpdateRuns()
{
    std::vector<int32_t> runs;
    int32_t start = 0;
    for (int32_t e = 1; e <= PinUpdateCuts + 1; ++e) {
        const int32_t end = e * BlockFrames / (PinUpdateCuts + 1);
        runs.push_back(end - start);
        start = end;
    }
    return runs;
}

std::vector<KernelComparison> makeKernelComparisons()
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<int32_t> wholeBlock{BlockFrames};
    std::vector<KernelComparison> all;
    all.push_back({"varying", blockOf(TempoShape::Varying), 0, wholeBlock});
    all.push_back({"constant", blockOf(TempoShape::Constant), 0, wholeBlock});

    std::vector<int32_t> shortRuns;
    for (int32_t frames = 1; frames <= 16; ++frames)
        shortRuns.push_back(frames);
    all.push_back({"runs-of-1-to-16-frames", blockOf(TempoShape::Varying), 0, shortRuns});
    all.push_back({"offset-3", blockOf(TempoShape::Varying), 3, {BlockFrames - 3}});
    all.push_back({PinUpdateRunsName, blockOf(TempoShape::Varying), 0, pinUpdateRuns()});

    std::vector<float> steps = blockOf(TempoShape::Varying);
    for (int32_t p = 0; p < BlockFrames; ++p)
        steps[p] = steps[p - p % 40]; // the tempo steps every 40 samples
    all.push_back({"runs-of-40-equal-tempos", steps, 0, wholeBlock});

    std::vector<float> special = blockOf(TempoShape::Varying);
    const float specials[] = {nan, infinity, 1e-40f, -0.0f, 3e38f, -nan};
    for (int32_t p = 5; p < BlockFrames; p += 13)
        special[p] = specials[(p / 13) % 6];
    all.push_back({"special-values-every-13th", special, 0, wholeBlock});

    all.push_back(
        {"not-above-0", cycled({0.0f, -0.0f, -120.0f, nan, -60.0f, 0.0f, -nan}), 0, wholeBlock});
    all.push_back({"below-2^-64-and-from-2^64", cycled({1e-30f, 1e25f, 3e-20f, 2e19f, 1e-38f}), 0,
        wholeBlock});
    return all;
}

} // namespace

const std::vector<KernelComparison>& kernelComparisons()
{
    static const std::vector<KernelComparison> all = makeKernelComparisons();
    return all;
}

std::vector<sep::ConversionKernel> comparedKernels()
{
    std::vector<sep::ConversionKernel> vectorKernels;
    for (const sep::ConversionKernel& kernel : sep::conversionKernels()) {
        if (kernel.supported() && kernel.convert != sep::convertExact)
            vectorKernels.push_back(kernel);
    }
    if (vectorKernels.size() > 2)
        vectorKernels.erase(vectorKernels.begin(), vectorKernels.end() - 2);
    return vectorKernels;
}

std::string moduleConversionName(TempoShape shape, int32_t note, bool dotted)
{
    return std::string("conversion/module/") + shapeName(shape) + "/note:" + std::to_string(note) +
        "/dotted:" + (dotted ? "1" : "0");
}

std::string kernelConversionName(const char* kernel, TempoShape shape, bool dotted)
{
    return std::string("conversion/kernel:") + kernel + "/" + shapeName(shape) +
        "/dotted:" + (dotted ? "1" : "0");
}

std::string baselineName(TempoShape shape)
{
    return std::string("baseline/plain-loop/") + shapeName(shape);
}

std::string kernelComparisonName(const KernelComparison& comparison, const char* kernel)
{
    return std::string("kernels-side-by-side/") + comparison.name + "/kernel:" + kernel;
}

std::string memcpyName() { return "baseline/memcpy/" + std::to_string(BlockFrames * 4) + "B"; }

std::string processName(int32_t dueEvents)
{
    return "process/due-updates:" + std::to_string(dueEvents);
}

std::string quietHostProcessName(int32_t dueEvents)
{
    return "process/quiet-host/due-updates:" + std::to_string(dueEvents);
}

std::string queueName(bool inOrder, int32_t events)
{
    return std::string("queue/") + (inOrder ? "in-order/" : "reverse/") + std::to_string(events);
}

} // namespace sepbench
