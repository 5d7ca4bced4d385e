#include "runner/ValidateRun.h"

#include "base/Errors.h"
#include "io/FilePaths.h"
#include "sandbox/AbiGate.h"
#include "sandbox/ChildProcess.h"

#include <chrono>
#include <memory>
#include <regex>

namespace modhost {

namespace {

// The library every check runs against, in the checks' parent and in a
// check's own process alike: loaded under its guard, the ABI gate around its
// calls.
std::unique_ptr<GuardedLibrary> loadForChecks(const ValidateRun& run)
{
    auto library = std::make_unique<GuardedLibrary>(run.library, run.timeout);
    installAbiGate();
    return library;
}

} // namespace

std::vector<const CheckDefinition*> chooseChecks(const std::string& only)
{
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
    return chosen;
}

void runCheckProcess(const ValidateRun& run, const std::string& check, const std::string& parent)
{
    becomeCheckProcess(parent);
    const std::unique_ptr<GuardedLibrary> library = loadForChecks(run);
    CheckContext context{
        library->library(), run.library, run.seed, nullptr, run.sessions, run.timeout};
    for (const CheckDefinition& definition : allChecks()) {
        if (definition.name == check)
            runChild([&] { return runCheck(definition, context); });
    }
    throw UsageError("no check named " + check);
}

ValidationReport runChecks(const ValidateRun& run,
    const std::vector<const CheckDefinition*>& chosen, const RunProgress& progress)
{
    prepareCheckProcesses();
    const std::unique_ptr<GuardedLibrary> library = loadForChecks(run);
    CheckContext context{
        library->library(), run.library, run.seed, nullptr, run.sessions, run.timeout};
    ValidationReport report;
    report.library = run.library;
    report.seed = run.seed;
    report.strict = run.strict;
    progress.begun(report);
    for (const CheckDefinition* check : chosen) {
        CheckReport entry;
        entry.name = check->name;
        entry.summary = check->summary;
        entry.rerun = progress.rerun(*check);
        const auto started = std::chrono::steady_clock::now();
        // A check's own modhost.exe finds the library wherever the module took
        // the current folder.
        entry.result =
            runIsolated({check->name, absolutePath(run.library), run.seed,
                            {"--sessions", run.sessions, "--timeout", std::to_string(run.timeout)},
                            [&] { return runCheck(*check, context); }},
                run.timeout);
        // What the parent judged (a fault in a guard page) breaks the
        // check's own rule too.
        attributeFindings(entry.result, check->rule);
        entry.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        report.checks.push_back(entry);
        progress.ended(entry);
    }
    // The report is printed once the module is done, its unload too.
    library->unload();
    return report;
}

} // namespace modhost
