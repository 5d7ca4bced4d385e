// The validator's report in its three forms: text for people, one JSON
// object for programs, and a JUnit XML file for CI dashboards.
#pragma once

#include "checks/Check.h"

#include <string>
#include <vector>

namespace modhost {

struct CheckReport {
    std::string name;
    std::string summary;
    CheckResult result;
    std::string rerun; // the command that runs exactly this check again
};

struct ValidationReport {
    std::string library;
    uint32_t seed = 0;
    std::vector<CheckReport> checks;

    size_t count(Verdict verdict) const;
    int exitCode() const; // 2 if any crashed, else 1 if any failed, else 0
};

std::string textReport(const ValidationReport& report);
std::string jsonReport(const ValidationReport& report);
std::string junitReport(const ValidationReport& report);

} // namespace modhost
