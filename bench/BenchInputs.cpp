#include "BenchInputs.h"

#include <benchmark/benchmark.h>

#include <algorithm>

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

std::string moduleConversionName(TempoShape shape, int32_t note, bool dotted)
{
    return std::string("conversion/module/") + shapeName(shape) + "/note:" + std::to_string(note)
           + "/dotted:" + (dotted ? "1" : "0");
}

std::string kernelConversionName(const char* kernel, TempoShape shape, bool dotted)
{
    return std::string("conversion/kernel:") + kernel + "/" + shapeName(shape)
           + "/dotted:" + (dotted ? "1" : "0");
}

std::string baselineName(TempoShape shape)
{
    return std::string("baseline/plain-loop/") + shapeName(shape);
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
