// modhost fuzz proves itself: each faulty module whose fault shows only in a
// session of the right shape is found from a fixed seed within a short run,
// and its failure shrunk to a session of a few dozen requests at most, which
// replay reproduces; modules that keep every rule give no finding.
#include "ModhostSupport.h"

#include "support/TableRow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

using septest::faultyLibrary;
using septest::modhost;

// A number or a string field of the summary's JSON, as text; empty when it
// is not there.
std::string jsonField(const std::string& json, const std::string& name)
{
    const std::regex field("\"" + name + "\":(\"((\\\\.|[^\"\\\\])*)\"|[-0-9.a-z]+)");
    std::smatch found;
    if (!std::regex_search(json, found, field))
        return std::string();
    return found[2].matched ? found[2].str() : found[1].str();
}

struct FuzzCase : septest::Row {
    const char* module; // built from tests/modhost/faulty/ into faulty/<module>/
    // How the shrunk session ends: the check whose rule it breaks, or
    // "crashed" / "timed out".
    const char* found;
    // What `modhost replay` of the shrunk session exits with: 1 where it
    // stops at a difference (the sleep rule's queue rules written in
    // included), 70 where the module crashes or hangs, 0 where the session
    // holds the breach of a call's rule as it came.
    int replayExit;
};

const FuzzCase fuzzCases[] = {
    {"KeptBufferAddresses", "kept-buffer-addresses", "block-split", 1},
    {"KeptTriggerBuffer", "kept-trigger-buffer", "block-split", 1},
    {"LateEvent", "late-event", "block-split", 1},
    {"SleepWhileStreaming", "sleep-while-streaming", "sleep", 1},
    {"SleepWhileTriggered", "sleep-while-triggered", "sleep", 1},
    {"FirstOfTies", "first-of-ties", "sleep", 1},
    {"PlainClockCompare", "plain-clock-compare", "sleep", 1},
    {"SharedState", "shared-state", "sleep", 1},
    {"SleepWithQueuedEvent", "sleep-with-queued-event", "sleep", 1},
    {"StatusLatencyLate", "status-latency-late", "host-calls", 0},
    {"ForwardsNothing", "forwards-nothing", "host-calls", 0},
    {"SleepRequestWithValue", "sleep-request-with-value", "host-calls", 0},
    {"CrashOnEmptyBlock", "crash-on-empty-block", "crashed", 70},
    {"StateBeforeOpen", "state-before-open", "crashed", 70},
    {"StaleEventFrame", "stale-event-frame", "crashed", 70},
    {"FramesPerMillisecond", "frames-per-millisecond", "crashed", 70},
    {"HangOnEmptyBlock", "hang-on-empty-block", "timed out", 70},
};

// At most this many requests once shrunk.
constexpr long MostShrunkRequests = 36;

class FaultyFuzz : public ::testing::TestWithParam<FuzzCase> { };

TEST_P(FaultyFuzz, FindsItAndShrinksItToASessionReplayReproduces)
{
    const FuzzCase& test = GetParam();
    const bool hangs = std::string(test.found) == "timed out";
    const std::string folder = "modhost-fuzz-" + std::string(test.module);
    std::filesystem::remove_all(folder);
    const std::string summaryPath = folder + ".json";
    const septest::ProgramRun run = modhost({"fuzz", faultyLibrary(test.module), "--seed", "1",
        "--time", "20", "--out", folder, "--json", summaryPath, "--timeout", hangs ? "1" : "10",
        "--shrink-time", hangs ? "6" : "30"});
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    const std::string whole = septest::readFile(summaryPath);
    EXPECT_EQ("true", jsonField(whole, "found")) << whole;
    // The finding's own fields, after the run's.
    const size_t at = whole.find("\"finding\":");
    ASSERT_NE(std::string::npos, at) << whole;
    const std::string summary = whole.substr(at);
    const std::string verdict = jsonField(summary, "verdict");
    const std::string check = jsonField(summary, "check");
    EXPECT_EQ(test.found, verdict == "failed" ? check : verdict) << summary;
    const long before = std::stol("0" + jsonField(summary, "requestsBefore"));
    const long after = std::stol("0" + jsonField(summary, "requestsAfter"));
    EXPECT_GT(after, 0) << summary;
    EXPECT_LE(after, MostShrunkRequests) << summary;
    EXPECT_LE(after, before) << summary;
    // The line names the rule, and the seed.
    const std::string seed = jsonField(summary, "seed");
    const std::string finding = septest::readFile(folder + "/finding.txt");
    EXPECT_EQ(0u, finding.find("seed " + seed + "\n")) << finding;
    EXPECT_NE(std::string::npos, finding.find(jsonField(summary, "rule"))) << finding;

    const std::string shrunk = folder + "/seed-" + seed + "-shrunk.session";
    ASSERT_TRUE(std::filesystem::exists(shrunk)) << run.out;
    const septest::ProgramRun replay =
        modhost({"replay", faultyLibrary(test.module), shrunk, "--timeout", "2"});
    EXPECT_EQ(test.replayExit, replay.exitCode) << replay.out << replay.err;
    if (test.replayExit == 1) {
        EXPECT_TRUE(std::filesystem::exists(folder + "/seed-" + seed + "-shrunk.svg"));
        EXPECT_EQ(0u, replay.out.find("differs: ")) << replay.out;
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove(summaryPath);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultyFuzz, ::testing::ValuesIn(fuzzCases), septest::RowName());

// Modules that keep every rule: nothing found in a short run, and the
// summary says how much was played.
struct KeptCase : septest::Row {
    std::string library;
};

const KeptCase keptCases[] = {
    {"OurModule", septest::ourLibrary()},
    {"Gain", septest::exampleLibrary("gain")},
    {"SampleHold", faultyLibrary("sample-hold")},
    {"NoPins", septest::legalLibrary("no-pins")},
    {"ManyPins", septest::legalLibrary("many-pins")},
    {"UnnamedTypes", septest::legalLibrary("unnamed-types")},
    {"ForwardedPins", septest::legalLibrary("forwarded-pins")},
    {"HostQueries", septest::legalLibrary("host-queries")},
    {"HighStatuses", septest::legalLibrary("high-statuses")},
    {"UnwrittenTexts", septest::legalLibrary("unwritten-texts")},
    {"SleepsAlways", septest::legalLibrary("sleeps-always")},
    {"OwnTimer", septest::legalLibrary("own-timer")},
};

class KeptRules : public ::testing::TestWithParam<KeptCase> { };

TEST_P(KeptRules, NothingFoundInAShortRun)
{
    const std::string summaryPath = "modhost-fuzz-" + std::string(GetParam().name) + ".json";
    const septest::ProgramRun run = modhost({"fuzz", GetParam().library, "--time", "2", "--out",
        "modhost-fuzz-kept", "--json", summaryPath});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string summary = septest::readFile(summaryPath);
    EXPECT_EQ("false", jsonField(summary, "found")) << summary;
    EXPECT_GT(std::stol("0" + jsonField(summary, "sessions")), 0) << summary;
    EXPECT_GT(std::stol("0" + jsonField(summary, "requests")), 0) << summary;
    EXPECT_NE(std::string::npos, run.out.find("no finding")) << run.out;
    std::filesystem::remove(summaryPath);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptRules, ::testing::ValuesIn(keptCases), septest::RowName());

} // namespace
