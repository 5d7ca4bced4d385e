// The conversion of one host block: the module's own routine for every note
// length, dotted and not; each kernel on its own, so that the SSE2 path is
// measured on a processor that would pick AVX; the two bounds, the plain
// per-sample loop and memcpy of the same bytes; and the module's kernel and
// the one it falls back to side by side on blocks of every kind.
#include "BenchInputs.h"

#include "module/ConversionKernels.h"
#include "module/TempoDelayModule.h"
#include <sep/abi/Descriptor.h>
#include <sep/abi/Pins.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace sepbench {
namespace {

using sep::TempoDelayModule;

// A module instance with its buffers and list inputs written through the
// variables its pins describe, as a host's pin updates would write them. No
// host: the conversion makes no host call.
class ModuleFixture {
public:
    ModuleFixture(TempoShape shape, int32_t note, bool dotted)
        : module(new TempoDelayModule(nullptr))
        , tempos(tempoBlock(shape))
        , delays(zeroBlock())
    {
        module->open();
        *static_cast<const float**>(variableOf(TempoDelayModule::BpmPin)) = tempos->data();
        *static_cast<float**>(variableOf(TempoDelayModule::DelayTimePin)) = delays->data();
        *static_cast<int32_t*>(variableOf(TempoDelayModule::QuantizePin)) = note;
        *static_cast<int32_t*>(variableOf(TempoDelayModule::DottedPin)) = dotted ? 1 : 0;
    }

    void convert() { module->convertBlock(0, BlockFrames); }
    float* output() { return delays->data(); }

private:
    void* variableOf(int32_t pin)
    {
        sep::PinDescription description{};
        module->describePin(pin, &description);
        return description.variableAddress;
    }

    std::unique_ptr<TempoDelayModule> module;
    std::unique_ptr<Block> tempos;
    std::unique_ptr<Block> delays;
};

void moduleConversion(benchmark::State& state, TempoShape shape, int32_t note, bool dotted)
{
    ModuleFixture fixture(shape, note, dotted);
    for (auto _ : state) {
        fixture.convert();
        benchmark::DoNotOptimize(fixture.output());
        benchmark::ClobberMemory();
    }
}

// A kernel called as convertBlock calls it: the note factor a float made
// double in a register and passed in one 8-byte store. A constant double
// goes on the stack as two 4-byte pushes instead, and the kernel's 8-byte
// load of it cannot be served from two stores: it waits until they have left
// the store buffer, that is until the previous call's work has all retired,
// so each call would start only once the one before it had drained. Kept out
// of line and out of interprocedural constant propagation for that.
__attribute__((noinline, noipa)) float convertAsTheModule(sep::ConversionKernelFunction convert,
    const float* tempos, float* delays, int32_t frames, float factor, bool dotted, float last)
{
    return convert(tempos, delays, frames, static_cast<double>(factor), dotted, last);
}

void kernelConversion(
    benchmark::State& state, sep::ConversionKernel kernel, TempoShape shape, bool dotted)
{
    const std::unique_ptr<Block> tempos = tempoBlock(shape);
    const std::unique_ptr<Block> delays = zeroBlock();
    float last = 0.0f;
    for (auto _ : state) {
        last = convertAsTheModule(
            kernel.convert, tempos->data(), delays->data(), BlockFrames, 1.0f, dotted, last);
        benchmark::DoNotOptimize(delays->data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(last);
}

// One kernel on one block of a comparison, its runs one after the other.
void kernelOnBlock(
    benchmark::State& state, sep::ConversionKernel kernel, const KernelComparison* comparison)
{
    std::unique_ptr<Block> tempos = zeroBlock();
    std::copy(comparison->tempos.begin(), comparison->tempos.end(), tempos->data());
    const std::unique_ptr<Block> delays = zeroBlock();
    float last = 0.0f;
    for (auto _ : state) {
        int32_t at = comparison->offset;
        for (int32_t frames : comparison->runs) {
            last = convertAsTheModule(kernel.convert, tempos->data() + at, delays->data() + at,
                frames, 1.0f, false, last);
            at += frames;
        }
        benchmark::DoNotOptimize(delays->data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(last);
}

// The conversion as its rule reads, plainly: per sample a compare, two double
// divisions and a multiplication. Kept out of line, so that every call
// converts the whole block anew.
__attribute__((noinline)) void plainLoop(
    const float* tempos, float* delays, int32_t frames, float factor)
{
    for (int32_t p = 0; p < frames; ++p) {
        const float tempo = tempos[p];
        delays[p] = tempo > 0.0f ? static_cast<float>(60.0 / tempo * factor / 100.0) : 0.0f;
    }
}

void baseline(benchmark::State& state, TempoShape shape)
{
    const std::unique_ptr<Block> tempos = tempoBlock(shape);
    const std::unique_ptr<Block> delays = zeroBlock();
    float factor = 1.0f;
    benchmark::DoNotOptimize(factor);
    for (auto _ : state) {
        plainLoop(tempos->data(), delays->data(), BlockFrames, factor);
        benchmark::DoNotOptimize(delays->data());
        benchmark::ClobberMemory();
    }
}

// The bandwidth bound: the output's bytes written from the input's.
void copyBlock(benchmark::State& state)
{
    const std::unique_ptr<Block> tempos = tempoBlock(TempoShape::Constant);
    const std::unique_ptr<Block> delays = zeroBlock();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tempos->data());
        std::memcpy(delays->data(), tempos->data(), BlockFrames * sizeof(float));
        benchmark::DoNotOptimize(delays->data());
        benchmark::ClobberMemory();
    }
}

} // namespace

void registerConversionBenchmarks()
{
    for (TempoShape shape : {TempoShape::Varying, TempoShape::Constant}) {
        leastOfRepetitions(
            benchmark::RegisterBenchmark(baselineName(shape).c_str(), baseline, shape));
        for (int32_t note = TempoDelayModule::WholeNote;
             note <= static_cast<int32_t>(TempoDelayModule::SixtyFourthNote); ++note) {
            for (bool dotted : {false, true}) {
                const std::string name = moduleConversionName(shape, note, dotted);
                leastOfRepetitions(benchmark::RegisterBenchmark(
                    name.c_str(), moduleConversion, shape, note, dotted));
            }
        }
        for (const sep::ConversionKernel& kernel : sep::conversionKernels()) {
            if (!kernel.supported())
                continue;
            for (bool dotted : {false, true}) {
                const std::string name = kernelConversionName(kernel.name, shape, dotted);
                leastOfRepetitions(benchmark::RegisterBenchmark(
                    name.c_str(), kernelConversion, kernel, shape, dotted));
            }
        }
    }
    leastOfRepetitions(benchmark::RegisterBenchmark(memcpyName().c_str(), copyBlock));

    for (const KernelComparison& comparison : kernelComparisons()) {
        for (const sep::ConversionKernel& kernel : comparedKernels()) {
            const std::string name = kernelComparisonName(comparison, kernel.name);
            leastOfRepetitions(
                benchmark::RegisterBenchmark(name.c_str(), kernelOnBlock, kernel, &comparison));
        }
    }
}

} // namespace sepbench
