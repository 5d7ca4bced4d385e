// `modhost fuzz`: generated sessions against a library until one breaks a
// rule or the time is up; the first failure confirmed, shrunk and written
// out. Trials run in processes of their own, a batch of seeds each: a child
// plays one seed after another for a slice of time and reports the first
// that fails. A batch that crashes or hangs is played again one seed a
// process, to find the seed that does it. `jobs` batches run at once.
//
// The command line (cli/) parses the options and prints; this floor runs
// the trials and writes the files of a finding into the output folder:
//   seed-N.session          the failing session as generated
//   seed-N-shrunk.session   the shrunk one, which `modhost replay LIB FILE`
//                           reproduces (it stops where the module differs,
//                           or crashes or hangs as the trial did)
//   seed-N-shrunk.svg       for a difference between two hosts, both runs
//   finding.txt             the seed, the rule and the line that names it
#pragma once

#include "fuzz/FuzzScript.h"
#include "fuzz/FuzzTrial.h"

#include "base/Findings.h"
#include "harness/ModuleFacts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace modhost {

struct FuzzOptions {
    std::string library; // as given
    std::string libraryPath; // absolute, for the Windows child
    double seconds = 60; // --time
    uint32_t seed = 1; // the first session's
    unsigned jobs = 1;
    std::string out; // where a finding's files go; empty: nowhere
    unsigned timeout = 10; // seconds one batch or trial may take
    double shrinkSeconds = 60; // at most, after a finding
    // A progress line, every half second: sessions, requests per second,
    // time left. Given the lines to write.
    std::function<void(const std::string& line)> progress;
};

// Seeds one batch may take: a batch starts where the one before may end.
constexpr uint32_t MostBatchSessions = 1u << 16;

// What a trial in a process of its own is asked to do: run seeds from
// `seed` for `sliceMilliseconds` (a batch), or run `script` once (a trial),
// or record the session of `script`'s failure into `recordPath`, or shrink
// `script`'s failure for `sliceMilliseconds` in this one process (its
// answer's message is the shrunk script), which is how a finding that
// neither crashes nor hangs is shrunk: one process, not one a try.
struct TrialTask {
    enum Kind { Batch, Trial, Record, Shrink } kind = Batch;
    uint32_t seed = 0;
    uint32_t sliceMilliseconds = 0;
    uint32_t count = MostBatchSessions; // Batch: sessions at most
    FuzzScript script;
    std::string recordPath; // Record: the session; its picture beside it as .svg
    std::string libraryName; // Record: for the picture's head
    // Record: the script crashed or hung in its last step, so every step
    // but that is played, and that one's request written unanswered.
    bool upToLast = false;
};

// Runs a task in the trial's own process, the library loaded: what the
// child does (on Linux in a fork, on Windows in `modhost fuzz --child`).
CheckResult runTrialTask(sephost::MainFunction main, const TrialTask& task);

// Starts a task in a process of its own and answers how it ended; given by
// the command line, which knows how to start a child of modhost's own.
using TrialLauncher = std::function<CheckResult(const TrialTask& task, unsigned timeout)>;

struct FuzzSummary {
    uint64_t sessions = 0; // trials played (each by every host)
    uint64_t requests = 0;
    double seconds = 0; // spent fuzzing, shrinking left out
    bool found = false;
    uint32_t seed = 0; // the failing session's
    std::string verdict; // "failed", "crashed", "timed out"
    std::string check; // whose rule it broke; empty for a crash or a hang
    std::string rule;
    std::string what; // the first finding, or how the process ended
    std::string line; // "rule ...: what ... (seed N)"
    uint32_t stepsBefore = 0; // requests of the failing session
    uint32_t stepsAfter = 0; // and of the shrunk one
    uint32_t shrinkTries = 0;
    double shrinkSeconds = 0;
    std::vector<std::string> files; // written into the output folder
    std::string why; // why a file could not be written
};

FuzzSummary runFuzz(
    const FuzzOptions& options, const ModuleFacts& facts, const TrialLauncher& launch);

} // namespace modhost
