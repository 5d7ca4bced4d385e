// What a check found: its verdict, its findings and the collector a check
// routine fills. The validator's checks, the child process that runs them and
// the reports all speak in these.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace modhost {

// How much a broken rule weighs. A breach of the host contract is an error:
// some host this module may meet will misbehave. A rule of a portable module
// (real-time behaviour, stack use, uninitialised reads, non-finite output)
// is a warning: the module works with a forgiving host and fails a demanding
// one. Warnings leave validate's exit code 0 unless --strict is given.
enum class Severity { Error, Warning };

const char* severityName(Severity severity); // "error", "warning"

// A rule a module is held to, in the words of the manual's rule catalogue,
// and what to change in a module that breaks it.
struct Rule {
    const char* text;
    const char* fix;
    Severity severity = Severity::Error;
};

// One breach: which rule, how much it weighs, what happened and what to change.
struct Finding {
    Severity severity = Severity::Error;
    std::string rule;
    std::string what;
    std::string fix;
};

// Passed: no finding. Warned: warnings only. Failed: at least one error.
// Crashed and TimedOut are never set by a routine: the parent decides them
// from how the child process ended.
enum class Verdict { Passed, Warned, Failed, Crashed, TimedOut, Skipped };

const char* verdictName(Verdict verdict);

struct CheckResult {
    CheckResult() = default;
    CheckResult(Verdict verdict, std::string message)
        : verdict(verdict)
        , message(std::move(message))
    {
    }

    Verdict verdict = Verdict::Passed;
    // What was covered when it passed, why it was skipped; otherwise the kept
    // findings' texts, one a line, and how many more there were.
    std::string message;
    std::vector<Finding> findings; // the first few of each severity
    uint32_t errors = 0; // every error found, kept or not
    uint32_t warnings = 0;
};

// Collects a check's findings: the first few of each severity are kept word
// for word, the rest counted, so that a module failing everywhere still gives
// a short report. A finding of fail() breaks the check's own rule, which the
// runner fills in (attributeFindings); one of report() names its rule.
class Findings {
public:
    void fail(const std::string& what);
    // With a fix for this finding in place of the check's own.
    void fail(const std::string& what, const std::string& fix);
    void report(const Rule& rule, const std::string& what);
    // With a fix for this finding in place of the rule's own.
    void report(const Rule& rule, const std::string& what, const std::string& fix);
    // Adds `text` to the end of the first finding: what the check leaves
    // beside its findings (the session it kept, checks/KeptSession.h).
    void amendFirst(const std::string& text);
    void note(const std::string& what) { covered = what; }
    bool failed() const { return errors > 0; } // any error
    CheckResult result() const;

private:
    void add(const Finding& finding);

    std::vector<Finding> kept;
    uint32_t errors = 0;
    uint32_t warnings = 0;
    std::string covered;
};

CheckResult skipped(const std::string& why);
// A check that could not judge anything: one error of its own rule.
CheckResult failedWith(const std::string& why);

// Names the check's own rule and fix in every finding that has none.
void attributeFindings(CheckResult& result, const Rule& rule);

// The verdict and message a result's findings give.
void settleResult(CheckResult& result);

} // namespace modhost
