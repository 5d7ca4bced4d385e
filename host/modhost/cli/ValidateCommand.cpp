// modhost validate: its options, and the report of the run they ask for
// (runner/ValidateRun.h runs the checks, each in a process of its own).
#include "cli/Commands.h"

#include "base/Quoting.h"
#include "checks/Check.h"
#include "cli/CommandLine.h"
#include "io/OutputFile.h"
#include "io/Report.h"
#include "runner/ValidateRun.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace modhost {

const std::string ValidateHelp =
    "usage: modhost validate LIB [--json[=FILE]] [--junit FILE] [--seed N] [--strict]\n"
    "                            [--only REGEX] [--timeout SECONDS] [--sessions DIR]\n"
    "                            [--list]\n"
    "\n"
    "Checks that the module library LIB keeps the host's rules. Each check runs in\n"
    "a process of its own and is reported as passed, warned, failed, crashed, timed\n"
    "out or skipped with a reason, with how long it ran. Every finding is an error\n"
    "(a breach of the host contract) or a warning (a rule of a portable module:\n"
    "real-time behaviour and the like), and names the rule it breaks and what to\n"
    "change; a check that did not pass comes with the command that re-runs exactly\n"
    "it. The text report prints each check as it ends, names the checks that did\n"
    "not pass and ends with the counts of errors and warnings. Warnings alone leave\n"
    "the exit code 0. What the module prints on standard output goes to standard\n"
    "error.\n"
    "\n"
    "  --json           print the report as one JSON object instead of text\n"
    "  --json=FILE      also write the JSON report to FILE\n"
    "  --junit FILE     also write the report as JUnit XML to FILE\n"
    "  --seed N         the seed of the scripted sessions and their stimuli\n"
    "                   (default 1): the same seed gives the same sessions, bit for\n"
    "                   bit, and the same report\n"
    "  --strict         a warning fails as an error does (exit code 1)\n"
    "  --only REGEX     run only the checks whose name the expression matches\n"
    "  --timeout S      end a check that runs longer than S seconds, 1 or more\n"
    "                   (default 120); it is reported as timed out\n"
    "  --sessions DIR   where a check that compares two runs and finds them apart\n"
    "                   keeps the session that shows it, as PARENT-CHECK-seedN.session\n"
    "                   (PARENT: the library's folder); `modhost replay LIB FILE`\n"
    "                   stops where the module differs. Default: modhost-sessions\n"
    "                   in the system's temporary folder\n"
    "  --list           list the checks and what each asserts\n";

constexpr uint32_t DefaultSeed = 1;

namespace {

// The words that start this program again from the shell its user typed
// into. Under Wine that is a POSIX shell, to which the Windows path Wine
// hands the program means nothing: there it is "wine" and the program's Unix
// path.
std::string programCommand(const std::string& programPath)
{
#if defined(_WIN32)
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (ntdll == nullptr || kernel == nullptr ||
        GetProcAddress(ntdll, "wine_get_version") == nullptr)
        return shellQuoted(programPath);
    using UnixFileName = char*(CDECL*)(const WCHAR*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    WCHAR program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    char* unixPath = unixFileName != nullptr && length > 0 && length < MAX_PATH
        ? unixFileName(program)
        : nullptr;
    if (unixPath == nullptr)
        return "wine " + shellQuoted(programPath);
    const std::string quoted = singleQuoted(unixPath);
    HeapFree(GetProcessHeap(), 0, unixPath);
    return "wine " + quoted;
#else
    return shellQuoted(programPath);
#endif
}

struct ValidateOptions {
    bool jsonOnStandardOutput = false; // --json alone
    std::string jsonFile; // --json=FILE
    std::string junit;
    bool list = false;
    bool strict = false;
    uint32_t seed = DefaultSeed;
    std::string only;
    std::string child; // --child NAME: be the process of that one check
    std::string parent; // --parent HANDLE, with --child on Windows
    unsigned timeout = DefaultTimeoutSeconds;
    std::string sessions; // --sessions DIR
    std::vector<std::string> positional;
};

// Where failing comparisons keep their sessions unless --sessions says.
std::string defaultSessionFolder()
{
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return error ? std::string("modhost-sessions") : (temporary / "modhost-sessions").string();
}

ValidateOptions takeValidateOptions(const std::vector<std::string>& words)
{
    Arguments arguments(words);
    ValidateOptions options;
    options.jsonOnStandardOutput = arguments.flag("--json");
    options.jsonFile = arguments.value("--json");
    options.list = arguments.flag("--list");
    options.strict = arguments.flag("--strict");
    options.junit = arguments.value("--junit");
    options.seed = parseUint32(arguments.value("--seed", std::to_string(DefaultSeed)), "--seed");
    options.only = arguments.value("--only");
    options.child = arguments.value("--child");
    options.parent = arguments.value("--parent");
    options.timeout = takeTimeout(arguments);
    options.sessions = arguments.value("--sessions");
    if (options.sessions.empty())
        options.sessions = defaultSessionFolder();
    options.positional = arguments.finish();
    return options;
}

int listChecks()
{
    for (const CheckDefinition& check : allChecks())
        std::fprintf(reportStream(), "%-*s %s\n", CheckNameColumns, check.name, check.summary);
    return ExitOk;
}

// The report's files, created before the library loads (so that a path that
// cannot be written fails at once rather than after every check has run, and
// nothing the module does to the process moves them) and put in place once
// the run is over.
struct ReportFiles {
    std::unique_ptr<OutputFile> json;
    std::unique_ptr<OutputFile> junit;

    explicit ReportFiles(const ValidateOptions& options)
    {
        if (!options.jsonFile.empty())
            json = std::make_unique<OutputFile>(options.jsonFile);
        if (!options.junit.empty())
            junit = std::make_unique<OutputFile>(options.junit);
    }

    void write(const ValidationReport& report)
    {
        if (json) {
            json->write(jsonReport(report));
            json->finish();
        }
        if (junit) {
            junit->write(junitReport(report));
            junit->finish();
        }
        if (json)
            json->commit();
        if (junit)
            junit->commit();
    }
};

// The run the options ask for.
ValidateRun runOf(const ValidateOptions& options)
{
    ValidateRun run;
    run.library = options.positional[0];
    run.seed = options.seed;
    run.strict = options.strict;
    run.timeout = options.timeout;
    run.sessions = options.sessions;
    return run;
}

// The text report prints each check's lines as soon as it ends, for people
// watching a long run; every check names the command that re-runs it alone.
RunProgress progressOf(const ValidateOptions& options, const std::string& programPath)
{
    RunProgress progress;
    const bool text = !options.jsonOnStandardOutput;
    progress.begun = [text](const ValidationReport& report) {
        if (text)
            std::fputs(textHeading(report).c_str(), reportStream());
    };
    progress.ended = [text](const CheckReport& check) {
        if (text) {
            std::fputs(textCheck(check).c_str(), reportStream());
            std::fflush(reportStream());
        }
    };
    progress.rerun = [&options, programPath](const CheckDefinition& check) {
        return programCommand(programPath) + " validate " + shellQuoted(options.positional[0]) +
            " --seed " + std::to_string(options.seed) + (options.strict ? " --strict" : "") +
            " --only " + shellQuoted("^" + std::string(check.name) + "$");
    };
    return progress;
}

} // namespace

int runValidate(const std::vector<std::string>& words, const std::string& programPath)
{
    const ValidateOptions options = takeValidateOptions(words);
    if (options.list) {
        if (!options.positional.empty())
            throw UsageError("--list takes no library");
        return listChecks();
    }
    oneLibrary(options.positional, "validate");
    const std::vector<const CheckDefinition*> chosen = chooseChecks(options.only);
    if (!options.child.empty())
        runCheckProcess(runOf(options), options.child, options.parent);

    separateModuleOutput();
    protectFromOutputs(options.positional[0], "the library");
    ReportFiles files(options);
    const ValidationReport report =
        runChecks(runOf(options), chosen, progressOf(options, programPath));
    // The summary and the files come once the module is done, its unload too.
    const std::string text =
        options.jsonOnStandardOutput ? jsonReport(report) : textSummary(report);
    std::fputs(text.c_str(), reportStream());
    files.write(report);
    return report.exitCode();
}

} // namespace modhost
