// modhost fuzz: the options, the trial processes, the progress line and the
// summary; the trials, the shrinking and the files are fuzz/'s.
#include "cli/Commands.h"

#include "base/Quoting.h"
#include "cli/CommandLine.h"
#include "fuzz/Fuzzer.h"
#include "harness/Session.h"
#include "io/FilePaths.h"
#include "io/OutputFile.h"
#include "sandbox/AbiGate.h"
#include "sandbox/ChildProcess.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace modhost {

const std::string FuzzHelp =
    "usage: modhost fuzz LIB [--time S] [--seed N] [--out DIR] [--json FILE]\n"
    "                        [--timeout S] [--shrink-time S]\n"
    "\n"
    "Plays generated host sessions against the module library LIB until one breaks\n"
    "a rule of the host contract or the time is up. A session mixes every request a\n"
    "host may make, in the orders it may make them (process calls before open\n"
    "included): blocks from 0 frames up to the block size, updates of every pin\n"
    "through its values with statuses 0, 1, 2 and above, stream inputs from the\n"
    "stimulus families, resumes after the clock moved on, idle questions, odd\n"
    "settings followed by sound ones. Each session is played by three hosts: one\n"
    "that keeps the session's cuts, one that cuts the blocks anew and moves the\n"
    "buffers between calls, and one that honours sleep requests; every host call\n"
    "and answer is judged by the catalogue's rules, and the last two must see what\n"
    "the first sees. Sessions run in processes of their own: a crash or a hang is a\n"
    "finding too.\n"
    "\n"
    "The first finding is played again, then shrunk to the smallest session that\n"
    "still fails the same way. Into DIR go seed-N.session (the failing session),\n"
    "seed-N-shrunk.session (the shrunk one: `modhost replay LIB FILE` stops where\n"
    "the module differs, or crashes as the session did), seed-N-shrunk.svg (for a\n"
    "difference, both runs) and finding.txt (the seed and the line naming the rule\n"
    "and the sample). On a terminal a progress line says the sessions played, the\n"
    "requests per second and the time left.\n"
    "\n"
    "  --time S         fuzz for S seconds (default 60)\n"
    "  --seed N         the first session's seed (default 1): a finding names its\n"
    "                   seed, and --seed with it finds it again at once\n"
    "  --out DIR        where a finding's files go (default: modhost-fuzz in the\n"
    "                   system's temporary folder)\n"
    "  --json FILE      also write the summary as one JSON object to FILE\n"
    "  --timeout S      a process of sessions that runs longer than S seconds hangs\n"
    "                   (default 10)\n"
    "  --shrink-time S  shrink for S seconds at most (default 60)\n";

namespace {

struct FuzzCommandOptions {
    FuzzOptions fuzz;
    std::string json;
    std::string child; // --child batch|trial|record: be a trial's process
    std::string parent; // --parent HANDLE, with --child on Windows
    std::string script; // --script FILE, with --child
    std::vector<std::string> positional;
};

const char* const TaskWords[] = {"batch", "trial", "record", "shrink"};

FuzzCommandOptions takeFuzzOptions(const std::vector<std::string>& words, TrialTask& task)
{
    Arguments arguments(words);
    FuzzCommandOptions options;
    FuzzOptions& fuzz = options.fuzz;
    fuzz.seconds =
        static_cast<double>(parseInteger(arguments.value("--time", "60"), "--time", 0, 1000000000));
    fuzz.seed = parseUint32(arguments.value("--seed", "1"), "--seed");
    fuzz.out = arguments.value("--out");
    if (fuzz.out.empty()) {
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        fuzz.out = error ? std::string("modhost-fuzz") : (temporary / "modhost-fuzz").string();
    }
    options.json = arguments.value("--json");
    fuzz.timeout = static_cast<unsigned>(
        parseInteger(arguments.value("--timeout", "10"), "--timeout", 1, 86400));
    fuzz.shrinkSeconds = static_cast<double>(
        parseInteger(arguments.value("--shrink-time", "60"), "--shrink-time", 0, 86400));
    // What the Windows child of a trial is given.
    options.child = arguments.value("--child");
    options.parent = arguments.value("--parent");
    options.script = arguments.value("--script");
    task.seed = fuzz.seed;
    task.sliceMilliseconds =
        static_cast<uint32_t>(parseUint32(arguments.value("--slice", "500"), "--slice"));
    task.count =
        parseUint32(arguments.value("--count", std::to_string(MostBatchSessions)), "--count");
    task.recordPath = arguments.value("--record");
    task.libraryName = arguments.value("--library-name");
    task.upToLast = arguments.flag("--up-to-last");
    options.positional = arguments.finish();
    return options;
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process of one task, as a trial's parent on Windows starts it.
int runAsTrialProcess(FuzzCommandOptions& options, TrialTask& task)
{
    size_t kind = 0;
    while (kind < 4 && options.child != TaskWords[kind])
        ++kind;
    if (kind == 4)
        throw UsageError("no trial task named " + options.child);
    task.kind = static_cast<TrialTask::Kind>(kind);
    if (!options.script.empty())
        task.script = parseScript(readWhole(options.script));
    becomeCheckProcess(options.parent);
    GuardedLibrary library(options.positional[0], options.fuzz.timeout);
    installAbiGate();
    runChild([&] { return runTrialTask(library.main(), task); });
}

// The words that give a Windows child its task.
std::vector<std::string> taskWords(const TrialTask& task, const std::string& scriptPath)
{
    std::vector<std::string> words = {
        "--slice", std::to_string(task.sliceMilliseconds), "--count", std::to_string(task.count)};
    if (!scriptPath.empty())
        words.insert(words.end(), {"--script", scriptPath});
    if (!task.recordPath.empty())
        words.insert(words.end(), {"--record", absolutePath(task.recordPath)});
    if (!task.libraryName.empty())
        words.insert(words.end(), {"--library-name", task.libraryName});
    if (task.upToLast)
        words.push_back("--up-to-last");
    return words;
}

// A task in a process of its own: a fork of this one on Linux, a new
// modhost.exe on Windows, which reads a script from a file of its own.
CheckResult launchTask(sephost::ModuleLibrary& library, const std::string& libraryPath,
    const TrialTask& task, unsigned timeout)
{
    static std::atomic<unsigned> scripts{0};
    std::string scriptPath;
    if (task.kind != TrialTask::Batch) {
#if defined(_WIN32)
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        scriptPath = (folder /
            ("modhost-fuzz-" + std::to_string(_getpid()) + "-" + std::to_string(scripts++) +
                ".script"))
                         .string();
        std::ofstream out(scriptPath, std::ios::binary);
        out << scriptText(task.script);
        if (!out)
            return {Verdict::Crashed, "cannot write the script for the trial in " + scriptPath};
#endif
    }
    CheckProcess process{TaskWords[task.kind], libraryPath, task.seed, taskWords(task, scriptPath),
        [&] { return runTrialTask(library.main(), task); }, "fuzz"};
    const CheckResult result = runIsolated(process, timeout);
    if (!scriptPath.empty()) {
        std::error_code error;
        std::filesystem::remove(scriptPath, error);
    }
    return result;
}

// The progress line on a terminal, written in place; gone before the
// summary.
class ProgressLine {
public:
    ProgressLine()
        : shown(isatty(fileno(stderr)) != 0)
    {
    }

    bool shown;

    void show(const std::string& line)
    {
        const std::string text = "\r" + line + "\033[K";
        write(text);
    }
    void clear()
    {
        if (shown)
            write("\r\033[K");
    }

private:
    // Straight to the descriptor: other threads fork trials meanwhile, and a
    // child must not inherit a stream's lock held here.
    static void write(const std::string& text)
    {
#if defined(_WIN32)
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
#else
        (void)!::write(STDERR_FILENO, text.data(), text.size());
#endif
    }
};

std::string jsonSummary(const FuzzCommandOptions& options, const FuzzSummary& summary)
{
    const FuzzOptions& fuzz = options.fuzz;
    std::string out = "{\"library\":" + jsonString(fuzz.library);
    out += ",\"seed\":" + std::to_string(fuzz.seed);
    out += ",\"jobs\":" + std::to_string(fuzz.jobs);
    out += ",\"sessions\":" + std::to_string(summary.sessions);
    out += ",\"requests\":" + std::to_string(summary.requests);
    char number[64];
    std::snprintf(number, sizeof number, "%.3f", summary.seconds);
    out += ",\"seconds\":" + std::string(number);
    std::snprintf(number, sizeof number, "%.0f",
        summary.seconds > 0 ? static_cast<double>(summary.requests) / summary.seconds : 0.0);
    out += ",\"requestsPerSecond\":" + std::string(number);
    out += ",\"found\":" + std::string(summary.found ? "true" : "false");
    if (summary.found) {
        out += ",\"finding\":{\"seed\":" + std::to_string(summary.seed);
        out += ",\"verdict\":" + jsonString(summary.verdict);
        out += ",\"check\":" + jsonString(summary.check);
        out += ",\"rule\":" + jsonString(summary.rule);
        out += ",\"what\":" + jsonString(summary.what);
        out += ",\"line\":" + jsonString(summary.line);
        out += ",\"requestsBefore\":" + std::to_string(summary.stepsBefore);
        out += ",\"requestsAfter\":" + std::to_string(summary.stepsAfter);
        out += ",\"shrinkTries\":" + std::to_string(summary.shrinkTries);
        out += ",\"files\":[";
        for (size_t i = 0; i < summary.files.size(); ++i)
            out += (i > 0 ? "," : "") + jsonString(summary.files[i]);
        out += "]}";
    }
    return out + "}\n";
}

} // namespace

int runFuzz(const std::vector<std::string>& words)
{
    TrialTask task;
    FuzzCommandOptions options = takeFuzzOptions(words, task);
    const std::string library = oneLibrary(options.positional, "fuzz");
    if (!options.child.empty())
        return runAsTrialProcess(options, task);

    separateModuleOutput();
    prepareCheckProcesses();
    protectFromOutputs(library, "the library");
    GuardedLibrary loaded(library, options.fuzz.timeout);
    installAbiGate();
    options.fuzz.library = library;
    options.fuzz.libraryPath = absolutePath(library);

    // What the module describes, learnt first in a process of its own: a
    // module that crashes as it describes itself is a finding of its own.
    TrialTask describe;
    describe.kind = TrialTask::Batch;
    describe.count = 0;
    const TrialLauncher launch = [&](const TrialTask& one, unsigned timeout) {
        return launchTask(loaded.library(), options.fuzz.libraryPath, one, timeout);
    };
    const CheckResult described = launch(describe, options.fuzz.timeout);
    if (described.verdict != Verdict::Passed) {
        std::fprintf(reportStream(), "modhost fuzz %s: %s as it described itself: %s\n",
            library.c_str(), verdictName(described.verdict), described.message.c_str());
        return ExitCheckFailed;
    }
    ModuleFacts facts;
    learnFacts(loaded.main(), facts);

    ProgressLine progress;
    if (progress.shown)
        options.fuzz.progress = [&](const std::string& line) { progress.show(line); };
    const FuzzSummary summary = runFuzz(options.fuzz, facts, launch);
    progress.clear();
    loaded.unload();

    FILE* out = reportStream();
    std::fprintf(out, "modhost fuzz %s: %llu sessions, %llu requests in %.1f s (%.0f requests/s)\n",
        library.c_str(), static_cast<unsigned long long>(summary.sessions),
        static_cast<unsigned long long>(summary.requests), summary.seconds,
        summary.seconds > 0 ? static_cast<double>(summary.requests) / summary.seconds : 0.0);
    if (summary.found) {
        std::fprintf(out, "found: %s\n", summary.line.c_str());
        std::fprintf(out, "shrunk from %u to %u requests in %u tries (%.1f s)\n",
            summary.stepsBefore, summary.stepsAfter, summary.shrinkTries, summary.shrinkSeconds);
        for (const std::string& file : summary.files)
            std::fprintf(out, "wrote %s\n", file.c_str());
        if (!summary.why.empty())
            std::fprintf(out, "%s\n", summary.why.c_str());
    } else {
        std::fprintf(out, "no finding\n");
    }
    if (!options.json.empty()) {
        OutputFile json(options.json);
        json.write(jsonSummary(options, summary));
        json.close();
    }
    return summary.found ? ExitCheckFailed : ExitOk;
}

} // namespace modhost
