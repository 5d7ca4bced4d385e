// modhost validate: runs every check against a module library, each in a
// process of its own, and reports them.
#include "cli/Commands.h"

#include "cli/CommandLine.h"
#include "io/Report.h"
#include "sandbox/AbiGate.h"
#include "sandbox/ChildProcess.h"
#include "session/ModuleFacts.h"

#include <cstdio>
#include <fstream>
#include <regex>

namespace modhost {

const char ValidateHelp[] =
    "usage: modhost validate LIB [--json | --junit FILE] [--seed N] [--only REGEX]\n"
    "                            [--timeout SECONDS] [--list]\n"
    "\n"
    "Checks that the module library LIB keeps the host's rules. Each check runs in\n"
    "a process of its own and is reported as passed, failed, crashed (or timed out)\n"
    "or skipped with a reason; a failed check comes with the command that re-runs\n"
    "exactly it.\n"
    "\n"
    "  --json           print the report as one JSON object\n"
    "  --junit FILE     also write the report as JUnit XML to FILE\n"
    "  --seed N         the seed of the scripted sessions (default 1): the same seed\n"
    "                   gives the same sessions\n"
    "  --only REGEX     run only the checks whose name the expression matches\n"
    "  --timeout S      end a check that runs longer than S seconds (default 120)\n"
    "  --list           list the checks and what each asserts\n"
    "\n"
    "Exit codes: 0 every check passed (or was skipped), 1 a check failed, 2 a check\n"
    "crashed or timed out, 64 bad usage, 66 a library that cannot be used.\n";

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

int runValidate(const std::vector<std::string>& words, const std::string& programPath)
{
    Arguments arguments(words);
    const bool json = arguments.flag("--json");
    const bool list = arguments.flag("--list");
    const std::string junit = arguments.value("--junit");
    const uint32_t seed = parseUint32(arguments.value("--seed", std::to_string(DefaultSeed)), "--seed");
    const std::string only = arguments.value("--only");
    const std::string child = arguments.value("--child");
    const unsigned timeout = parseUint32(arguments.value("--timeout", "120"), "--timeout");
    const std::vector<std::string> positional = arguments.finish();

    if (list) {
        for (const CheckDefinition& check : allChecks())
            std::printf("%-14s %s\n", check.name, check.summary);
        return ExitOk;
    }
    if (positional.size() != 1)
        throw UsageError(positional.empty() ? "validate needs a library" : "validate takes one library");
    if (json && !junit.empty())
        throw UsageError("--json and --junit cannot be combined");
    std::regex pattern;
    try {
        pattern = std::regex(only.empty() ? std::string(".") : only);
    } catch (const std::regex_error& error) {
        throw UsageError("--only " + only + ": not a regular expression (" + error.what() + ")");
    }

    sephost::ModuleLibrary library;
    loadLibrary(library, positional[0]);
    installAbiGate();
    CheckContext context{library, positional[0], seed};

    if (!child.empty()) {
        for (const CheckDefinition& check : allChecks()) {
            if (check.name == child)
                return runChild(check, context);
        }
        throw UsageError("no check named " + child);
    }

    ValidationReport report;
    report.library = positional[0];
    report.seed = seed;
    for (const CheckDefinition& check : allChecks()) {
        if (!std::regex_search(check.name, pattern))
            continue;
        CheckReport entry;
        entry.name = check.name;
        entry.summary = check.summary;
        entry.rerun = shellQuoted(programPath) + " validate " + shellQuoted(positional[0]) + " --seed " +
                      std::to_string(seed) + " --only " + shellQuoted("^" + std::string(check.name) + "$");
        entry.result = runIsolated(check, context, programPath, timeout);
        report.checks.push_back(entry);
    }
    if (report.checks.empty())
        throw UsageError("--only " + only + " matches no check (see --list)");

    const std::string out = json ? jsonReport(report) : textReport(report);
    std::fputs(out.c_str(), stdout);
    if (!junit.empty()) {
        std::ofstream file(junit);
        file << junitReport(report);
        if (!file)
            throw InputError(junit + ": cannot be written");
    }
    return report.exitCode();
}

} // namespace modhost
