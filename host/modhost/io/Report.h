// The validator's report in its three forms: text for people, one JSON
// object for programs, and a JUnit XML file for CI dashboards.
#pragma once

#include "base/Findings.h"

#include <string>
#include <vector>

namespace modhost {

struct CheckReport {
    std::string name;
    std::string summary;
    CheckResult result;
    std::string rerun; // the command that runs exactly this check again
    double seconds = 0.0; // how long its process ran
};

struct ValidationReport {
    std::string library;
    uint32_t seed = 0;
    bool strict = false; // --strict: a warning fails as an error does
    std::vector<CheckReport> checks;

    size_t count(Verdict verdict) const;
    // Findings of each severity over every check, crashes and timeouts
    // counted as errors.
    uint32_t errors() const;
    uint32_t warnings() const;
    // 2 if any crashed or timed out, else 1 if any failed (or, when strict,
    // warned), else 0.
    int exitCode() const;
};

// The version of the JSON report's layout: raised when a field changes
// meaning or goes away, not when one is added. 3: the verdict "warned".
constexpr int JsonSchemaVersion = 3;

// The columns a check's name takes in the text report and in validate --list.
constexpr int CheckNameColumns = 16;

// The text report in its parts, so that each check's lines can be printed
// as soon as it ends: the heading, one check, and the totals with the names
// of the checks that did not pass.
std::string textHeading(const ValidationReport& report);
std::string textCheck(const CheckReport& check);
std::string textSummary(const ValidationReport& report);
std::string jsonReport(const ValidationReport& report);
std::string junitReport(const ValidationReport& report);

} // namespace modhost
