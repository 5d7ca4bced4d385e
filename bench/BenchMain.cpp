// Runs every benchmark, then prints the ratios that matter as plain lines:
// the conversion's speed-up over the plain loop (varying and constant tempo),
// its time against memcpy's, the module's kernel against the one it falls
// back to on blocks of every kind and what one more kernel call on a short
// run costs, a process call's cost over the bare conversion of the same
// frames and the cost of one event in it, and how in-order queueing grows
// from 1,000 to 10,000 events. All from CPU time per iteration of this one
// run.
#include "BenchInputs.h"

#include "module/ConversionKernels.h"
#include "module/TempoDelayModule.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace sepbench {
namespace {

using sep::TempoDelayModule;

// Keeps one row per benchmark, its least time over the repetitions (the
// "min" statistic), and that time in nanoseconds for the ratios; a run
// without repetitions keeps its single measurement. The rows come in the
// repetitions' random order and are shown in registration order at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only for a terminal, so that a saved or piped report reads plainly.
    RecordingReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool least = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (!single && !least && !run.error_occurred)
                continue;
            rows.push_back(run);
            if (!run.error_occurred)
                best[run.run_name.str()] = run.GetAdjustedCPUTime() * 1e9 /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    void showRows()
    {
        std::stable_sort(rows.begin(), rows.end(),
            [](const Run& a, const Run& b) { return a.family_index < b.family_index; });
        if (!rows.empty())
            ConsoleReporter::ReportRuns(rows);
    }

    // Time of `name`, or 0 when it did not run (filtered out or failed).
    double time(const std::string& name) const
    {
        auto found = best.find(name);
        return found == best.end() ? 0.0 : found->second;
    }

private:
    std::vector<Run> rows;
    std::map<std::string, double> best;
};

// "ratio <what>: <numerator / denominator>", or nothing when either is missing.
void printRatio(const char* what, double numerator, double denominator, const char* unit)
{
    if (numerator > 0.0 && denominator > 0.0)
        std::printf("ratio %s: %.2f%s\n", what, numerator / denominator, unit);
}

// The smallest speed-up over the baseline among all note lengths, dotted and not.
double slowestSetting(const RecordingReporter& times, TempoShape shape)
{
    double slowest = 0.0;
    for (int32_t note = TempoDelayModule::WholeNote;
         note <= static_cast<int32_t>(TempoDelayModule::SixtyFourthNote); ++note) {
        for (bool dotted : {false, true})
            slowest = std::max(slowest, times.time(moduleConversionName(shape, note, dotted)));
    }
    return slowest;
}

// The module's speed-up over the plain loop for one shape of tempos (quarter
// note, not dotted), its slowest setting's, and each kernel's.
void printSpeedUps(const RecordingReporter& times, TempoShape shape)
{
    const double base = times.time(baselineName(shape));
    const std::string prefix = std::string(shapeName(shape)) + " tempo, ";
    printRatio((prefix + "module conversion speed-up over the plain loop").c_str(), base,
        times.time(moduleConversionName(shape, TempoDelayModule::QuarterNote, false)), "x");
    printRatio((prefix + "slowest note length or dotted setting, speed-up").c_str(), base,
        slowestSetting(times, shape), "x");
    for (const sep::ConversionKernel& kernel : sep::conversionKernels()) {
        printRatio((prefix + "kernel " + kernel.name + " speed-up").c_str(), base,
            times.time(kernelConversionName(kernel.name, shape, false)), "x");
    }
}

// A process call's time over the bare conversion for each number of due
// updates, then what one update adds to it: queueing it, the cut it makes,
// applying it and the status the module sends for it.
void printProcessCosts(const RecordingReporter& times, double conversion, const char* host,
    std::string (*name)(int32_t))
{
    for (int32_t due : DueEventCounts) {
        const std::string what = "process call with " + std::to_string(due) + " due pin updates" +
            host + ", time over the bare conversion";
        printRatio(what.c_str(), times.time(name(due)), conversion, "x");
    }
    const double eventless = times.time(name(0));
    for (int32_t due : DueEventCounts) {
        if (due == 0 || eventless <= 0.0 || times.time(name(due)) <= 0.0)
            continue;
        std::printf("cost of one due pin update, %d per block%s: %.1f ns\n", due, host,
            (times.time(name(due)) - eventless) / due);
    }
}

// The module's kernel against the one it falls back to, block by block, and
// the largest of those ratios: how much slower any kind of block got.
void printKernelComparisons(const RecordingReporter& times)
{
    const std::vector<sep::ConversionKernel> kernels = comparedKernels();
    if (kernels.size() < 2)
        return;
    const char* fallback = kernels[0].name;
    const char* fastest = kernels[1].name;
    double largest = 0.0;
    for (const KernelComparison& comparison : kernelComparisons()) {
        const double numerator = times.time(kernelComparisonName(comparison, fastest));
        const double denominator = times.time(kernelComparisonName(comparison, fallback));
        const std::string what =
            std::string(comparison.name) + ", kernel " + fastest + " time over kernel " + fallback;
        printRatio(what.c_str(), numerator, denominator, "x");
        if (numerator > 0.0 && denominator > 0.0)
            largest = std::max(largest, numerator / denominator);
    }
    const std::string what =
        std::string("largest of those, kernel ") + fastest + " over " + fallback;
    printRatio(what.c_str(), largest, 1.0, "x");
}

// What one more kernel call on a short run costs beyond its frames: the
// varying block in 17 runs against the same block in one, per added run.
void printRunCosts(const RecordingReporter& times)
{
    const KernelComparison* whole = nullptr;
    const KernelComparison* cut = nullptr;
    for (const KernelComparison& comparison : kernelComparisons()) {
        if (comparison.name == std::string("varying"))
            whole = &comparison;
        if (comparison.name == std::string(PinUpdateRunsName))
            cut = &comparison;
    }
    if (whole == nullptr || cut == nullptr)
        return;
    for (const sep::ConversionKernel& kernel : comparedKernels()) {
        const double one = times.time(kernelComparisonName(*whole, kernel.name));
        const double many = times.time(kernelComparisonName(*cut, kernel.name));
        if (one > 0.0 && many > 0.0)
            std::printf("cost of one more kernel call, %d-frame block in %d runs, kernel %s: "
                        "%.1f ns\n",
                BlockFrames, PinUpdateCuts + 1, kernel.name, (many - one) / PinUpdateCuts);
    }
}

void printRatios(const RecordingReporter& times)
{
    const int32_t quarter = TempoDelayModule::QuarterNote;
    const double varying = times.time(moduleConversionName(TempoShape::Varying, quarter, false));
    const double constant = times.time(moduleConversionName(TempoShape::Constant, quarter, false));

    std::printf("\nRatios of CPU time, %d-frame blocks; the module's kernel here: %s\n",
        BlockFrames, sep::selectedConversionKernel().name);
    printSpeedUps(times, TempoShape::Varying);
    printSpeedUps(times, TempoShape::Constant);
    printRatio("varying tempo, module conversion time over memcpy of the same bytes", varying,
        times.time(memcpyName()), "x");
    printRatio("constant tempo, module conversion time over memcpy of the same bytes", constant,
        times.time(memcpyName()), "x");
    printKernelComparisons(times);
    printRunCosts(times);
    printProcessCosts(times, varying, "", processName);
    printProcessCosts(times, varying, ", quiet host", quietHostProcessName);
    printRatio("in-order queueing, 10,000 events over 1,000",
        times.time(queueName(true, QueueLengths[1])), times.time(queueName(true, QueueLengths[0])),
        "x");
    printRatio("reverse-order queueing, 10,000 events over 1,000",
        times.time(queueName(false, QueueLengths[1])),
        times.time(queueName(false, QueueLengths[0])), "x");
}

} // namespace
} // namespace sepbench

// Repetitions in random order, so that a burst of other work on the machine
// disturbs some repetitions of every benchmark rather than all of one; the
// least time of each is kept. Arguments given on the command line come
// after these and win.
int main(int argc, char** argv)
{
    std::vector<char*> arguments{argv[0]};
    char repetitions[] = "--benchmark_repetitions=7";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
    char minimumTime[] = "--benchmark_min_time=0.05";
    arguments.insert(arguments.end(), {repetitions, interleaving, aggregatesOnly, minimumTime});
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    sepbench::registerConversionBenchmarks();
    sepbench::registerProcessBenchmarks();
    sepbench::registerQueueBenchmarks();
    sepbench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.showRows();
    sepbench::printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
