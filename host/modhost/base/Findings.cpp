#include "base/Findings.h"

namespace modhost {

const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Passed:
        return "passed";
    case Verdict::Failed:
        return "failed";
    case Verdict::Crashed:
        return "crashed";
    case Verdict::TimedOut:
        return "timed out";
    default:
        return "skipped";
    }
}

namespace {
constexpr size_t KeptFindings = 6;
}

void Findings::fail(const std::string& what)
{
    ++count;
    if (kept.size() < KeptFindings)
        kept.push_back(what);
}

CheckResult Findings::result() const
{
    CheckResult result;
    if (count == 0) {
        result.message = covered;
        return result;
    }
    result.verdict = Verdict::Failed;
    for (const std::string& line : kept)
        result.message += (result.message.empty() ? "" : "\n") + line;
    if (count > kept.size())
        result.message += "\n(" + std::to_string(count - kept.size()) + " more)";
    return result;
}

CheckResult skipped(const std::string& why) { return {Verdict::Skipped, why}; }

} // namespace modhost
