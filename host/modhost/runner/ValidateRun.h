// The validator's run: the checks chosen by name, each in a process of its
// own against the library loaded once, and the report they make; and the
// process of one check as the Windows child runs it (--child). The command
// line (cli/) parses the options into a ValidateRun and prints what the run
// hands it as it goes.
#pragma once

#include "checks/Check.h"
#include "io/Report.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace modhost {

struct ValidateRun {
    std::string library; // the path as the user gave it
    uint32_t seed = 1;
    bool strict = false;
    // The bound on each check's process, and on the library's load and
    // unload, in seconds.
    unsigned timeout = 0;
    // Where a failing comparison keeps the session that shows it.
    std::string sessions;
};

// The checks whose names `only` (a regular expression; empty: every name)
// matches, in their order. Throws UsageError for one that is not a regular
// expression or matches no check.
std::vector<const CheckDefinition*> chooseChecks(const std::string& only);

// What the run tells whoever prints it, as it goes.
struct RunProgress {
    // Once the library is loaded, before the first check: the report's
    // library, seed and strictness.
    std::function<void(const ValidationReport& report)> begun;
    // As each check ends, with its result, time and re-run command.
    std::function<void(const CheckReport& check)> ended;
    // The command that re-runs exactly `check`.
    std::function<std::string(const CheckDefinition& check)> rerun;
};

// Loads the library under its guards and runs each chosen check in a
// process of its own; the report holds them in order. The library is
// unloaded before this returns.
ValidationReport runChecks(const ValidateRun& run,
    const std::vector<const CheckDefinition*>& chosen, const RunProgress& progress);

// The process of the one check named `check`, started by modhost's own
// process (`parent`, its handle as --parent passes it): loads the library,
// runs the check, writes its result on the channel and ends. Throws
// UsageError when no check has that name.
[[noreturn]] void runCheckProcess(
    const ValidateRun& run, const std::string& check, const std::string& parent);

} // namespace modhost
