// modhost validate: runs every check against a module library, each in a
// process of its own, and reports them.
#include "cli/Commands.h"

#include "checks/Check.h"
#include "cli/CommandLine.h"
#include "io/OutputFile.h"
#include "io/Report.h"
#include "sandbox/AbiGate.h"
#include "sandbox/ChildProcess.h"
#include "session/ModuleFacts.h"

#include <chrono>
#include <cstdio>
#include <regex>

namespace modhost {

const std::string ValidateHelp =
    "usage: modhost validate LIB [--json[=FILE]] [--junit FILE] [--seed N]\n"
    "                            [--only REGEX] [--timeout SECONDS] [--list]\n"
    "\n"
    "Checks that the module library LIB keeps the host's rules. Each check runs in\n"
    "a process of its own and is reported as passed, failed, crashed, timed out or\n"
    "skipped with a reason, with how long it ran; a check that did not pass comes\n"
    "with the command that re-runs exactly it. The text report prints each check\n"
    "as it ends and names the checks that did not pass at the end. What the module\n"
    "prints on standard output goes to standard error.\n"
    "\n"
    "  --json           print the report as one JSON object instead of text\n"
    "  --json=FILE      also write the JSON report to FILE\n"
    "  --junit FILE     also write the report as JUnit XML to FILE\n"
    "  --seed N         the seed of the scripted sessions (default 1): the same seed\n"
    "                   gives the same sessions\n"
    "  --only REGEX     run only the checks whose name the expression matches\n"
    "  --timeout S      end a check that runs longer than S seconds, 1 or more\n"
    "                   (default 120); it is reported as timed out\n"
    "  --list           list the checks and what each asserts\n";

constexpr uint32_t DefaultSeed = 1;

namespace {

// Quoted for the shell the command is typed into: a POSIX shell, or on
// Windows the command prompt.
std::string shellQuoted(const std::string& word)
{
#if defined(_WIN32)
    if (word.find_first_of(" \"^&|<>()%") == std::string::npos && !word.empty())
        return word;
    return "\"" + word + "\"";
#else
    if (word.find_first_of(" '\"\\$`*?[]()&;|<>^") == std::string::npos && !word.empty())
        return word;
    std::string out = "'";
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
#endif
}

} // namespace

namespace {

// Each check's lines on standard output as soon as it ends, for people
// watching a long run.
void printAsItEnds(const CheckReport& check)
{
    std::fputs(textCheck(check).c_str(), reportStream());
    std::fflush(reportStream());
}

void writeFile(const std::string& path, const std::string& contents)
{
    OutputFile file(path);
    file.write(contents);
    file.close();
}

} // namespace

int runValidate(const std::vector<std::string>& words, const std::string& programPath)
{
    Arguments arguments(words);
    // --json alone prints JSON; --json=FILE writes it to FILE as well.
    const bool jsonOnStandardOutput = arguments.flag("--json");
    const std::string jsonFile = arguments.value("--json");
    const bool list = arguments.flag("--list");
    const std::string junit = arguments.value("--junit");
    const uint32_t seed =
        parseUint32(arguments.value("--seed", std::to_string(DefaultSeed)), "--seed");
    const std::string only = arguments.value("--only");
    const std::string child = arguments.value("--child");
    const std::string parent = arguments.value("--parent"); // with --child on Windows
    const unsigned timeout = takeTimeout(arguments);
    const std::vector<std::string> positional = arguments.finish();

    if (list) {
        if (!positional.empty())
            throw UsageError("--list takes no library");
        for (const CheckDefinition& check : allChecks())
            std::fprintf(reportStream(), "%-14s %s\n", check.name, check.summary);
        return ExitOk;
    }
    if (positional.size() != 1)
        throw UsageError(
            positional.empty() ? "validate needs a library" : "validate takes one library");
    std::regex pattern;
    try {
        pattern = std::regex(only.empty() ? std::string(".") : only);
    } catch (const std::regex_error& error) {
        throw UsageError("--only " + only + ": not a regular expression (" + error.what() + ")");
    }
    std::vector<const CheckDefinition*> chosen;
    for (const CheckDefinition& check : allChecks()) {
        if (std::regex_search(check.name, pattern))
            chosen.push_back(&check);
    }
    if (chosen.empty())
        throw UsageError("--only " + only + " matches no check (see --list)");

    if (!child.empty()) {
        becomeCheckProcess(parent);
        sephost::ModuleLibrary library;
        loadLibraryGuarded(library, positional[0], timeout);
        installAbiGate();
        CheckContext context{library, positional[0], seed};
        for (const CheckDefinition& check : allChecks()) {
            if (check.name == child)
                return runChild([&] { return runCheck(check, context); });
        }
        throw UsageError("no check named " + child);
    }

    separateModuleOutput();
    prepareCheckProcesses();
    sephost::ModuleLibrary library;
    loadLibraryGuarded(library, positional[0], timeout);
    installAbiGate();
    CheckContext context{library, positional[0], seed};

    ValidationReport report;
    report.library = positional[0];
    report.seed = seed;
    if (!jsonOnStandardOutput)
        std::fputs(textHeading(report).c_str(), reportStream());
    for (const CheckDefinition* check : chosen) {
        CheckReport entry;
        entry.name = check->name;
        entry.summary = check->summary;
        entry.rerun = shellQuoted(programPath) + " validate " + shellQuoted(positional[0]) +
            " --seed " + std::to_string(seed) + " --only " +
            shellQuoted("^" + std::string(check->name) + "$");
        const auto started = std::chrono::steady_clock::now();
        entry.result = runIsolated(
            {check->name, positional[0], seed, [&] { return runCheck(*check, context); }}, timeout);
        entry.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        report.checks.push_back(entry);
        if (!jsonOnStandardOutput)
            printAsItEnds(entry);
    }

    if (jsonOnStandardOutput)
        std::fputs(jsonReport(report).c_str(), reportStream());
    else
        std::fputs(textSummary(report).c_str(), reportStream());
    if (!jsonFile.empty())
        writeFile(jsonFile, jsonReport(report));
    if (!junit.empty())
        writeFile(junit, junitReport(report));
    return report.exitCode();
}

} // namespace modhost
