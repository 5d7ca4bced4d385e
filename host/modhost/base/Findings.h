// What a check found: its verdict and message, and the collector a check
// routine fills. The validator's checks, the child process that runs them and
// the reports all speak in these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

enum class Verdict { Passed, Failed, Crashed, TimedOut, Skipped };

const char* verdictName(Verdict verdict);

// What a check routine found. Crashed and TimedOut are never set by a
// routine: the parent decides them from how the child process ended.
struct CheckResult {
    Verdict verdict = Verdict::Passed;
    std::string message; // why it failed or was skipped; what was covered when it passed
};

// Collects a check's findings: the first few are kept word for word, the rest
// counted, so that a module failing everywhere still gives a short report.
class Findings {
public:
    void fail(const std::string& what);
    void note(const std::string& what) { covered = what; }
    bool failed() const { return count > 0; }
    CheckResult result() const;

private:
    std::vector<std::string> kept;
    uint32_t count = 0;
    std::string covered;
};

CheckResult skipped(const std::string& why);

} // namespace modhost
