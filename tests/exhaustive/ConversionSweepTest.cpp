// Every 32-bit pattern as a tempo, for every note length, dotted and not:
// through the module as a host drives it (whichever kernel it picked on this
// processor, tempo and delay-time buffers apart) and through each conversion
// kernel this processor runs (in place, one buffer for both), compared bit
// for bit with the rule in ExpectedDelayTime.h, the delay time of the last
// positive tempo included.
//
// The sweep is split over all hardware threads (SEP_SWEEP_THREADS sets
// fewer), each with its own module instance: instances share nothing, so a
// result that depends on another thread's instance shows as a mismatch too.
#include "support/ExpectedDelayTime.h"
#include "support/TestSupport.h"

#include "module/ConversionKernels.h"
#include "module/TempoDelayModule.h"
#include <sep/abi/Pins.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using sep::TempoDelayModule;
using septest::bitsOf;
using septest::floatOf;

constexpr int ChunkBits = 16;
constexpr int32_t ChunkSize = 1 << ChunkBits;
constexpr uint32_t ChunkCount = uint32_t{1} << (32 - ChunkBits);

struct Setting {
    int32_t note; // TempoDelayModule::NoteLength
    bool dotted;
};

// Under an emulator (the Windows build runs under Wine) or the address
// sanitizer, which slows every memory access, one full sweep, the quarter
// note not dotted, stands for all fourteen.
std::vector<Setting> sweptSettings()
{
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
    return {{TempoDelayModule::QuarterNote, false}};
#else
    std::vector<Setting> settings;
    for (int32_t note = TempoDelayModule::WholeNote;
         note <= static_cast<int32_t>(TempoDelayModule::SixtyFourthNote); ++note) {
        settings.push_back({note, false});
        settings.push_back({note, true});
    }
    return settings;
#endif
}

unsigned sweepThreads()
{
    if (const char* text = std::getenv("SEP_SWEEP_THREADS")) {
        const int count = std::atoi(text);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

struct Mismatch {
    const char* path; // "module" or a kernel's name
    Setting setting;
    uint32_t tempoBits;
    uint32_t expectedBits;
    uint32_t actualBits;
    bool lastDelayTime; // the returned last value, not an output sample
};

// One thread's findings; only its own thread writes it.
struct SweepResult {
    uint64_t mismatchCount = 0;
    std::vector<Mismatch> firstMismatches;
    uint64_t samplesChecked = 0;
    std::string failure; // set when the instance could not be set up

    void note(const Mismatch& mismatch)
    {
        ++mismatchCount;
        if (firstMismatches.size() < 8)
            firstMismatches.push_back(mismatch);
    }
};

// Holds one path's output for a chunk against the rule's, bit for bit.
void compareChunk(const char* path, const Setting& setting, const std::vector<float>& tempos,
    const std::vector<uint32_t>& expected, const float* actual, SweepResult& result)
{
    if (std::memcmp(actual, expected.data(), ChunkSize * sizeof(float)) == 0)
        return;
    for (int32_t i = 0; i < ChunkSize; ++i) {
        if (bitsOf(actual[i]) != expected[i])
            result.note({path, setting, bitsOf(tempos[i]), expected[i], bitsOf(actual[i]), false});
    }
}

// Runs of this thread: chunks first, first + stride, ...; the module instance
// and every kernel see each chunk once in every setting. A chunk's tempos and
// their seconds per beat serve all its settings, and a note's undotted delay
// times both of its settings.
void sweep(uint32_t first, uint32_t stride, const std::vector<Setting>& settings,
    const std::vector<sep::ConversionKernel>& kernels, SweepResult& result)
{
    std::vector<float> tempos(ChunkSize);
    std::vector<double> beatSeconds(ChunkSize);
    std::vector<float> undotted(ChunkSize);
    std::vector<uint32_t> expected(ChunkSize);
    std::vector<float> moduleDelays(ChunkSize);
    std::vector<float> inPlace(ChunkSize);

    sephost::HostInstance instance(septest::moduleLibrary().main());
    if (!instance.created()) {
        result.failure = "main gave no descriptor";
        return;
    }
    instance.open();
    if (!instance.connectStream(TempoDelayModule::BpmPin, tempos.data()) ||
        !instance.connectStream(TempoDelayModule::DelayTimePin, moduleDelays.data())) {
        result.failure = "the stream pins cannot be connected";
        return;
    }
    uint32_t clock = 0; // the host's sample time: open read 0, each process adds its frames

    // A NaN with a payload no kernel makes: shows whether a chunk without a
    // positive tempo left the last value alone.
    const float untouched = floatOf(0x7FC0DEADu);

    for (uint32_t chunk = first; chunk < ChunkCount; chunk += stride) {
        int32_t lastPositive = -1;
        for (int32_t i = 0; i < ChunkSize; ++i) {
            const float tempo = floatOf(chunk << ChunkBits | static_cast<uint32_t>(i));
            tempos[i] = tempo;
            beatSeconds[i] = septest::secondsPerBeat(tempo);
            if (tempo > 0.0f)
                lastPositive = i;
        }

        int32_t undottedNote = -1;
        for (const Setting& setting : settings) {
            if (setting.note != undottedNote) {
                for (int32_t i = 0; i < ChunkSize; ++i)
                    undotted[i] = tempos[i] > 0.0f
                        ? septest::undottedDelayTime(beatSeconds[i], setting.note)
                        : 0.0f;
                undottedNote = setting.note;
            }
            for (int32_t i = 0; i < ChunkSize; ++i)
                expected[i] = bitsOf(setting.dotted && tempos[i] > 0.0f
                        ? septest::dottedDelayTime(undotted[i])
                        : undotted[i]);
            const uint32_t expectedLast =
                lastPositive >= 0 ? expected[lastPositive] : bitsOf(untouched);

            instance.queuePinUpdate(
                clock, TempoDelayModule::QuantizePin, sep::Streaming, setting.note);
            instance.queuePinUpdate(
                clock, TempoDelayModule::DottedPin, sep::Streaming, setting.dotted ? 1 : 0);
            instance.process(0, 0);
            instance.process(0, ChunkSize);
            instance.clearCalls();
            clock += ChunkSize;
            compareChunk("module", setting, tempos, expected, moduleDelays.data(), result);

            const double factor = septest::NoteFactors[setting.note];
            for (const sep::ConversionKernel& kernel : kernels) {
                std::memcpy(inPlace.data(), tempos.data(), ChunkSize * sizeof(float));
                const float last = kernel.convert(
                    inPlace.data(), inPlace.data(), ChunkSize, factor, setting.dotted, untouched);
                compareChunk(kernel.name, setting, tempos, expected, inPlace.data(), result);
                if (bitsOf(last) != expectedLast)
                    result.note({kernel.name, setting, chunk << ChunkBits, expectedLast,
                        bitsOf(last), true});
            }
            result.samplesChecked += ChunkSize;
        }
    }
}

TEST(ConversionSweep, EveryTempoPatternGivesTheRuleOnEveryPath)
{
    ASSERT_TRUE(septest::moduleLibrary().loaded());

    std::vector<sep::ConversionKernel> kernels;
    for (const sep::ConversionKernel& kernel : sep::conversionKernels()) {
        if (kernel.supported()) {
            kernels.push_back(kernel);
            std::printf("kernel %s: swept\n", kernel.name);
        } else {
            std::printf("kernel %s: this processor does not run it; not swept\n", kernel.name);
        }
    }
    std::printf("the module's own path: kernel %s\n", sep::selectedConversionKernel().name);

    const std::vector<Setting> settings = sweptSettings();
    const unsigned threadCount = sweepThreads();
    std::vector<SweepResult> results(threadCount);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t)
        threads.emplace_back(
            sweep, t, threadCount, std::cref(settings), std::cref(kernels), std::ref(results[t]));
    for (std::thread& thread : threads)
        thread.join();

    uint64_t checked = 0;
    uint64_t mismatches = 0;
    for (const SweepResult& result : results) {
        EXPECT_EQ(result.failure, "");
        checked += result.samplesChecked;
        mismatches += result.mismatchCount;
        for (const Mismatch& m : result.firstMismatches) {
            ADD_FAILURE() << m.path << ", note " << m.setting.note
                          << (m.setting.dotted ? " dotted" : "") << ", tempo bits 0x" << std::hex
                          << m.tempoBits << (m.lastDelayTime ? " (chunk's last value)" : "")
                          << ": expected 0x" << m.expectedBits << ", got 0x" << m.actualBits;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Every pattern of every setting, once per thread's share.
    EXPECT_EQ(checked, (uint64_t{1} << 32) * settings.size());
    std::printf("%u threads, %zu settings, %zu kernels and the module: %llu mismatches\n",
        threadCount, settings.size(), kernels.size(), static_cast<unsigned long long>(mismatches));
}

} // namespace
