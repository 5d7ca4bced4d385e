#include "fuzz/Fuzzer.h"

#include "fuzz/Shrink.h"

#include "io/OutputFile.h"
#include "io/Plot.h"
#include "session/SessionReplay.h"
#include "session/SessionWriter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

namespace modhost {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The result of a batch: its sessions and requests, and the seed that
// failed when one did ("sessions 12 requests 3400 seed 9 check sleep ...").
// Whether the session failingTrial writes for the outcome shows it to
// replay: it stops where the module differs. The hosts of a trial are not
// all a replay's (a replay's buffers are its own), so a difference they see
// may not come back in replay; shrinking keeps it coming back where it did.
bool replayShows(sephost::MainFunction main, const ModuleFacts& facts, const FuzzScript& script,
    const TrialOutcome& outcome)
{
    const FailingTrial failing = failingTrial(main, facts, script, outcome);
    if (!failing.comparison)
        return true;
    return !replaySession(main, failing.session, ReplayCut()).identical;
}

CheckResult batchResult(
    const TrialOutcome& outcome, uint64_t sessions, uint64_t requests, uint32_t seed, bool replays)
{
    CheckResult result = trialResult(outcome);
    result.message =
        "sessions " + std::to_string(sessions) + " requests " + std::to_string(requests);
    if (outcome.broke)
        result.message += " seed " + std::to_string(seed) + " check " + outcome.finding.check +
            " sample " + std::to_string(outcome.finding.sample) + " replays " +
            (replays ? "1" : "0");
    return result;
}

uint64_t numberAfter(const std::string& message, const std::string& word)
{
    std::istringstream words(message);
    std::string seen;
    while (words >> seen) {
        if (seen == word) {
            uint64_t number = 0;
            words >> number;
            return number;
        }
    }
    return 0;
}

// Writes the session of a failure, and for a difference between two hosts
// its picture beside it.
CheckResult recordTask(sephost::MainFunction main, const ModuleFacts& facts, const TrialTask& task)
{
    StringSink text;
    RecordedSession session;
    FailingTrial failing;
    if (task.upToLast) {
        session = sessionUpToLast(main, facts, task.script);
    } else {
        const TrialOutcome outcome = runTrial(main, facts, task.script);
        failing = failingTrial(main, facts, task.script, outcome);
        session = failing.session;
    }
    session.comments = {" modhost fuzz: the session of seed " + std::to_string(task.script.seed) +
        (task.upToLast ? ", up to the request that crashed or hung" : "")};
    writeSession(text, session);
    OutputFile file(task.recordPath);
    file.write(text.text());
    file.close();
    if (!failing.comparison)
        return {Verdict::Passed, "session"};
    PlotHead head{"modhost fuzz: seed " + std::to_string(task.script.seed),
        {task.libraryName, "the session as it should go, and the module's run"}};
    const DrawnReplay drawn = replayDrawn(
        main, session, ReplayCut(), head, {"what should come back", "what the module gave"});
    std::filesystem::path picture = task.recordPath;
    picture.replace_extension(".svg");
    OutputFile svg(picture.string());
    svg.write(drawn.picture);
    svg.close();
    return {Verdict::Passed, "session and picture"};
}

// Shrinks in this process: each try is a trial here, and one that breaks
// the same rule (its session still shown by replay, where the first one's
// was) is kept. A try that crashes ends the process, and the parent shrinks
// one process a try instead.
CheckResult shrinkTask(sephost::MainFunction main, const ModuleFacts& facts, const TrialTask& task)
{
    const TrialOutcome first = runTrial(main, facts, task.script);
    if (!first.broke)
        return {Verdict::Passed, "the script does not fail"};
    const bool replays = replayShows(main, facts, task.script, first);
    ShrinkStats stats;
    const FuzzScript shrunk = shrinkScript(
        task.script,
        [&](const FuzzScript& candidate) {
            const TrialOutcome outcome = runTrial(main, facts, candidate);
            return outcome.broke && std::string(outcome.finding.check) == first.finding.check &&
                outcome.finding.finding.rule == first.finding.finding.rule &&
                (!replays || replayShows(main, facts, candidate, outcome));
        },
        Clock::now() + std::chrono::milliseconds(task.sliceMilliseconds), stats);
    return {Verdict::Passed, "tries " + std::to_string(stats.tries) + "\n" + scriptText(shrunk)};
}

} // namespace

CheckResult runTrialTask(sephost::MainFunction main, const TrialTask& task)
{
    ModuleFacts facts;
    if (!learnFacts(main, facts))
        return {Verdict::Failed, "main returned no descriptor"};
    if (task.kind == TrialTask::Record)
        return recordTask(main, facts, task);
    if (task.kind == TrialTask::Shrink)
        return shrinkTask(main, facts, task);
    if (task.kind == TrialTask::Trial) {
        const TrialOutcome outcome = runTrial(main, facts, task.script);
        return batchResult(outcome, 1, outcome.requests, task.script.seed,
            outcome.broke && replayShows(main, facts, task.script, outcome));
    }
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(task.sliceMilliseconds);
    uint64_t sessions = 0;
    uint64_t requests = 0;
    uint32_t seed = task.seed;
    while (sessions < task.count) {
        const FuzzScript script = generateScript(facts, seed);
        const TrialOutcome outcome = runTrial(main, facts, script);
        ++sessions;
        requests += outcome.requests;
        if (outcome.broke)
            return batchResult(
                outcome, sessions, requests, seed, replayShows(main, facts, script, outcome));
        ++seed;
        if (Clock::now() >= end)
            break;
    }
    return batchResult(TrialOutcome{}, sessions, requests, seed, false);
}

namespace {

// How a trial ended, to tell whether a smaller one fails the same way.
struct Failure {
    Verdict verdict = Verdict::Passed;
    std::string check; // whose rule, for a finding
    std::string rule;
    std::string what;
    bool replays = false; // its session shows it to replay

    bool failed() const { return verdict != Verdict::Passed && verdict != Verdict::Warned; }
    bool sameAs(const Failure& other) const
    {
        return verdict == other.verdict && check == other.check && rule == other.rule &&
            (replays || !other.replays);
    }
};

Failure failureOf(const CheckResult& result)
{
    Failure failure;
    failure.verdict = result.verdict;
    const TrialReport report = readTrialResult(result);
    failure.check = report.check;
    failure.replays = numberAfter(result.message, "replays") != 0;
    if (!result.findings.empty()) {
        failure.rule = result.findings.front().rule;
        failure.what = result.findings.front().what;
    } else {
        failure.what = result.message;
    }
    // A finding of no rule (a guard page) is its message.
    return failure;
}

class Fuzzer {
public:
    Fuzzer(const FuzzOptions& options, const ModuleFacts& facts, const TrialLauncher& launch)
        : options(options)
        , facts(facts)
        , launch(launch)
    {
    }

    FuzzSummary run()
    {
        const Clock::time_point start = Clock::now();
        deadline = start + std::chrono::milliseconds(static_cast<int64_t>(options.seconds * 1000));
        nextSeed = options.seed;
        std::vector<std::thread> workers;
        const unsigned jobs = options.jobs > 0 ? options.jobs : 1;
        for (unsigned job = 1; job < jobs; ++job)
            workers.emplace_back([this] { work(); });
        work(/*reporting=*/true, start);
        for (std::thread& worker : workers)
            worker.join();
        summary.seconds = secondsSince(start);
        summary.sessions = sessions;
        summary.requests = requests;
        if (found)
            finish();
        return summary;
    }

private:
    // Batches until the time is up or a failure is found. The first job
    // also writes the progress line.
    void work(bool reporting = false, Clock::time_point start = Clock::time_point())
    {
        Clock::time_point lastLine = Clock::now();
        while (!found && Clock::now() < deadline) {
            const uint32_t slice = static_cast<uint32_t>(std::min<int64_t>(500,
                std::max<int64_t>(1,
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count())));
            uint32_t first;
            {
                std::lock_guard<std::mutex> lock(mutex);
                first = nextSeed;
                // Seeds this batch may take; a batch that ran fewer leaves
                // the rest unplayed, which a later --seed reaches.
                nextSeed += MostBatchSessions;
            }
            TrialTask task;
            task.kind = TrialTask::Batch;
            task.seed = first;
            task.sliceMilliseconds = slice;
            const CheckResult result = launch(task, options.timeout);
            sessions += numberAfter(result.message, "sessions");
            requests += numberAfter(result.message, "requests");
            const Failure failure = failureOf(result);
            if (failure.failed())
                claim(failure,
                    failure.verdict == Verdict::Failed
                        ? static_cast<uint32_t>(numberAfter(result.message, "seed"))
                        : findSeed(first, failure));
            if (reporting && options.progress &&
                Clock::now() - lastLine > std::chrono::milliseconds(500)) {
                lastLine = Clock::now();
                const double elapsed = secondsSince(start);
                const double left =
                    std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count());
                char line[160];
                std::snprintf(line, sizeof line, "%llu sessions, %.0f requests/s, %.0f s left",
                    static_cast<unsigned long long>(sessions.load()),
                    elapsed > 0 ? static_cast<double>(requests.load()) / elapsed : 0.0, left);
                options.progress(line);
            }
        }
    }

    // The seed of a batch that crashed or hung: batches of 1, 2, 4, ...
    // seeds from its first until one ends the same way, then halves of that
    // one until a single seed is left.
    uint32_t findSeed(uint32_t first, const Failure& failure)
    {
        uint32_t from = first;
        uint32_t count = 1;
        while (!ends(from, count, failure)) {
            from += count;
            if (from - first >= MostBatchSessions)
                return first;
            count = std::min(2 * count, first + MostBatchSessions - from);
        }
        while (count > 1) {
            const uint32_t half = count / 2;
            if (ends(from, half, failure)) {
                count = half;
            } else {
                from += half;
                count -= half;
            }
        }
        return from;
    }

    // Whether the `count` seeds from `from`, played in one process, end as
    // `failure` did.
    bool ends(uint32_t from, uint32_t count, const Failure& failure)
    {
        TrialTask task;
        task.kind = TrialTask::Batch;
        task.seed = from;
        task.count = count;
        task.sliceMilliseconds = 1u << 30;
        const Failure again = failureOf(launch(task, options.timeout));
        return again.verdict == failure.verdict;
    }

    Failure play(const FuzzScript& script)
    {
        TrialTask task;
        task.kind = TrialTask::Trial;
        task.script = script;
        return failureOf(launch(task, options.timeout));
    }

    void claim(const Failure& failure, uint32_t seed)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (found)
            return;
        found = true;
        failingSeed = seed;
        first = failure;
    }

    // Confirms the failure, shrinks it and writes its files.
    void finish()
    {
        summary.seed = failingSeed;
        const FuzzScript failing = generateScript(facts, failingSeed);
        Failure confirmed = play(failing);
        // A batch that crashed may have done so for the seeds before it
        // together; the seed alone is then what is reported, as it failed.
        if (confirmed.failed())
            first = confirmed;
        summary.found = true;
        summary.verdict = verdictName(first.verdict);
        summary.check = first.check;
        summary.rule = first.rule;
        summary.what = first.what;
        summary.stepsBefore = scriptRequests(failing);
        FuzzScript shrunk = failing;
        if (confirmed.failed()) {
            const Clock::time_point start = Clock::now();
            const auto budget =
                std::chrono::milliseconds(static_cast<int64_t>(options.shrinkSeconds * 1000));
            bool done = false;
            if (first.verdict == Verdict::Failed) {
                // In one process; a try that crashes leaves it to the tries
                // of a process each.
                TrialTask task;
                task.kind = TrialTask::Shrink;
                task.script = failing;
                task.sliceMilliseconds = static_cast<uint32_t>(budget.count());
                const CheckResult result = launch(
                    task, options.timeout + static_cast<unsigned>(options.shrinkSeconds) + 1);
                const size_t text = result.message.find('\n');
                if (result.verdict == Verdict::Passed && text != std::string::npos) {
                    shrunk = parseScript(result.message.substr(text + 1));
                    summary.shrinkTries =
                        static_cast<uint32_t>(numberAfter(result.message, "tries"));
                    done = true;
                }
            }
            if (!done) {
                ShrinkStats stats;
                shrunk = shrinkScript(
                    failing,
                    [&](const FuzzScript& candidate) { return play(candidate).sameAs(first); },
                    start + budget, stats);
                summary.shrinkTries = stats.tries;
            }
            summary.shrinkSeconds = secondsSince(start);
            const Failure last = play(shrunk);
            if (last.failed())
                summary.what = last.what;
        }
        summary.stepsAfter = scriptRequests(shrunk);
        summary.line =
            (first.rule.empty() ? std::string(summary.verdict) : "rule \"" + first.rule + "\"") +
            ": " + summary.what + " (seed " + std::to_string(failingSeed) + ", " +
            std::to_string(summary.stepsAfter) + " requests once shrunk)";
        if (!options.out.empty())
            writeFiles(failing, shrunk);
    }

    void writeFiles(const FuzzScript& failing, const FuzzScript& shrunk)
    {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::create_directories(options.out, error);
        if (error) {
            summary.why = "cannot make " + options.out + ": " + error.message();
            return;
        }
        const std::string stem =
            (fs::path(options.out) / ("seed-" + std::to_string(failingSeed))).string();
        const bool ended = first.verdict == Verdict::Crashed || first.verdict == Verdict::TimedOut;
        auto record = [&](const FuzzScript& script, const std::string& path) {
            TrialTask task;
            task.kind = TrialTask::Record;
            task.script = script;
            task.recordPath = path;
            task.libraryName = options.library;
            task.upToLast = ended;
            const CheckResult result = launch(task, options.timeout);
            if (result.verdict != Verdict::Passed) {
                summary.why = "the session " + path + " was not written: " + result.message;
                return;
            }
            summary.files.push_back(path);
            if (result.message == "session and picture")
                summary.files.push_back(fs::path(path).replace_extension(".svg").string());
        };
        // A crash or a hang is in the last step only once shrunk.
        if (!ended)
            record(failing, stem + ".session");
        record(shrunk, stem + "-shrunk.session");
        const std::string findingPath = (fs::path(options.out) / "finding.txt").string();
        OutputFile text(findingPath);
        text.write("seed " + std::to_string(failingSeed) + "\n" + summary.line + "\n");
        text.close();
        summary.files.push_back(findingPath);
    }

    const FuzzOptions& options;
    const ModuleFacts& facts;
    const TrialLauncher& launch;
    Clock::time_point deadline;
    std::mutex mutex;
    uint32_t nextSeed = 0;
    std::atomic<bool> found{false};
    std::atomic<uint64_t> sessions{0};
    std::atomic<uint64_t> requests{0};
    uint32_t failingSeed = 0;
    Failure first;
    FuzzSummary summary;
};

} // namespace

FuzzSummary runFuzz(
    const FuzzOptions& options, const ModuleFacts& facts, const TrialLauncher& launch)
{
    return Fuzzer(options, facts, launch).run();
}

} // namespace modhost
