// The channel a check's process reports on, and its one codec: the child
// writes its result as these lines, the parent reads them back into the same
// CheckResult, the findings word for word. One fact a line:
//
//   modhost-finding SEVERITY RULE<tab>WHAT<tab>FIX   one per kept finding
//   modhost-count ERRORS WARNINGS                    every finding, kept or not
//   modhost-result VERDICT MESSAGE                   the last line of a result
//   modhost-fault guard TEXT   a fault in a guard page (the check fails)
//   modhost-fault fail TEXT    a fault a check expects to be a finding
//   modhost-fault crash TEXT   any other fault (the check crashed)
//
// The fault lines come from the fault handlers (ChildProcess.cpp), written
// where nothing may allocate; the result lines from resultLines once the
// check has returned. Texts have their line feeds, tabs and backslashes
// written as "\n", "\t" and "\\".
#pragma once

#include "base/Findings.h"

#include <string>

namespace modhost {
namespace childprocess {

// Ends the text of a fault in a process call made before open.
constexpr const char* BeforeOpen = ", made before open";

// The lines that carry `result`, every one ended by a line feed.
std::string resultLines(const CheckResult& result);

// The parent's reading of all the child wrote. `ending` says how the process
// ended when it wrote no result line.
CheckResult readResultLines(const std::string& output, const std::string& ending);

// A check process ended after `seconds` without a result.
CheckResult timedOut(unsigned seconds);

} // namespace childprocess
} // namespace modhost
