// The channel's codec (ResultLines.h): a result as lines, and back.
#include "sandbox/ResultLines.h"

#include "base/Quoting.h"

#include <cstdio>
#include <string>
#include <vector>

namespace modhost {
namespace childprocess {
namespace {

// A check process that ends by a fault has broken one of these.
const Rule NeverFaults = {"every request a host may legally make returns: the module never faults",
    "run the re-run command under a debugger: the fault is in the call named"};
const Rule NeverHangs = {"every request a host may legally make returns, in time",
    "run the re-run command under a debugger and interrupt it: a loop that never ends, or a "
    "wait for what never comes"};
const Rule ProcessBeforeOpen = {
    "a host may process before open: a process call before open is accepted and needs nothing "
    "open makes",
    "in a process call before open, use nothing that open makes (buffers it allocates, what it "
    "starts); the pins are safe there, each reading Steady and doing nothing: hosts connect their "
    "buffers and process before they open"};

std::vector<std::string> splitTabs(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = text.find('\t', start);
        parts.push_back(unescapedField(text.substr(start, tab - start)));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

// A fault that ended the check: an error of the rule it breaks.
CheckResult faulted(Verdict verdict, const std::string& what, const Rule& rule)
{
    CheckResult result;
    result.verdict = verdict;
    result.message = what;
    result.findings.push_back({Severity::Error, rule.text, what, rule.fix});
    result.errors = 1;
    return result;
}

} // namespace

std::string resultLines(const CheckResult& result)
{
    std::string lines;
    for (const Finding& finding : result.findings)
        lines += std::string("modhost-finding ") + severityName(finding.severity) + " " +
            escapedField(finding.rule) + "\t" + escapedField(finding.what) + "\t" +
            escapedField(finding.fix) + "\n";
    lines += "modhost-count " + std::to_string(result.errors) + " " +
        std::to_string(result.warnings) + "\n";
    return lines + "modhost-result " + verdictName(result.verdict) + " " +
        escapedField(result.message) + "\n";
}

CheckResult timedOut(unsigned seconds)
{
    return faulted(
        Verdict::TimedOut, "timed out after " + std::to_string(seconds) + " s", NeverHangs);
}

CheckResult readResultLines(const std::string& output, const std::string& ending)
{
    std::string faultKind;
    std::string faultText;
    CheckResult result;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 16, "modhost-finding ") == 0) {
            const std::string rest = line.substr(16);
            const size_t space = rest.find(' ');
            const std::vector<std::string> parts =
                splitTabs(space == std::string::npos ? std::string() : rest.substr(space + 1));
            Finding finding;
            finding.severity =
                rest.compare(0, space, "warning") == 0 ? Severity::Warning : Severity::Error;
            finding.rule = parts[0];
            finding.what = parts.size() > 1 ? parts[1] : std::string();
            finding.fix = parts.size() > 2 ? parts[2] : std::string();
            result.findings.push_back(finding);
        } else if (line.compare(0, 14, "modhost-count ") == 0) {
            unsigned errors = 0;
            unsigned warnings = 0;
            if (std::sscanf(line.c_str() + 14, "%u %u", &errors, &warnings) == 2) {
                result.errors = errors;
                result.warnings = warnings;
            }
        } else if (line.compare(0, 15, "modhost-result ") == 0) {
            const std::string rest = line.substr(15);
            const size_t space = rest.find(' ');
            const std::string verdict = rest.substr(0, space);
            result.message =
                space == std::string::npos ? std::string() : unescapedField(rest.substr(space + 1));
            result.verdict = verdict == "passed" ? Verdict::Passed
                : verdict == "warned"            ? Verdict::Warned
                : verdict == "failed"            ? Verdict::Failed
                                                 : Verdict::Skipped;
            return result;
        } else if (line.compare(0, 14, "modhost-fault ") == 0) {
            const std::string rest = line.substr(14);
            const size_t space = rest.find(' ');
            faultKind = rest.substr(0, space);
            faultText = space == std::string::npos ? std::string() : rest.substr(space + 1);
        }
    }
    // A guard fault breaks the check's own rule, which the runner names.
    if (faultKind == "guard")
        return failedWith("the module made a " + faultText);
    if (faultKind == "fail")
        return failedWith("the module " + faultText);
    if (!faultKind.empty()) {
        const bool beforeOpen = faultText.find(BeforeOpen) != std::string::npos;
        return faulted(Verdict::Crashed, faultText, beforeOpen ? ProcessBeforeOpen : NeverFaults);
    }
    return faulted(Verdict::Crashed, ending, NeverFaults);
}

} // namespace childprocess
} // namespace modhost
