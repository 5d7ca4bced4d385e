#include "base/Findings.h"

namespace modhost {

const char* severityName(Severity severity)
{
    return severity == Severity::Warning ? "warning" : "error";
}

const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Passed:
        return "passed";
    case Verdict::Warned:
        return "warned";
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

void Findings::add(const Finding& finding)
{
    uint32_t& count = finding.severity == Severity::Warning ? warnings : errors;
    if (count++ < KeptFindings)
        kept.push_back(finding);
}

void Findings::fail(const std::string& what) { add({Severity::Error, "", what, ""}); }

void Findings::fail(const std::string& what, const std::string& fix)
{
    add({Severity::Error, "", what, fix});
}

void Findings::report(const Rule& rule, const std::string& what)
{
    add({rule.severity, rule.text, what, rule.fix});
}

void Findings::report(const Rule& rule, const std::string& what, const std::string& fix)
{
    add({rule.severity, rule.text, what, fix});
}

void Findings::amendFirst(const std::string& text)
{
    if (!kept.empty())
        kept.front().what += text;
}

CheckResult Findings::result() const
{
    CheckResult result;
    result.findings = kept;
    result.errors = errors;
    result.warnings = warnings;
    result.message = covered;
    settleResult(result);
    return result;
}

CheckResult skipped(const std::string& why)
{
    CheckResult result;
    result.verdict = Verdict::Skipped;
    result.message = why;
    return result;
}

CheckResult failedWith(const std::string& why)
{
    Findings findings;
    findings.fail(why);
    return findings.result();
}

void attributeFindings(CheckResult& result, const Rule& rule)
{
    for (Finding& finding : result.findings) {
        if (finding.rule.empty())
            finding.rule = rule.text;
        if (finding.fix.empty())
            finding.fix = rule.fix;
    }
}

void settleResult(CheckResult& result)
{
    if (result.verdict == Verdict::Skipped || result.verdict == Verdict::Crashed ||
        result.verdict == Verdict::TimedOut || result.errors + result.warnings == 0)
        return;
    result.verdict = result.errors > 0 ? Verdict::Failed : Verdict::Warned;
    // Errors first: they are what a reader must mend.
    std::string message;
    for (const Severity severity : {Severity::Error, Severity::Warning}) {
        for (const Finding& finding : result.findings) {
            if (finding.severity == severity)
                message += (message.empty() ? "" : "\n") + finding.what;
        }
    }
    uint32_t kept = static_cast<uint32_t>(result.findings.size());
    if (result.errors + result.warnings > kept)
        message += "\n(" + std::to_string(result.errors + result.warnings - kept) + " more)";
    result.message = message;
}

} // namespace modhost
