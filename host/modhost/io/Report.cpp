#include "io/Report.h"

#include "base/ExitCodes.h"
#include "base/Quoting.h"
#include "base/Version.h"

#include <cstdio>

namespace modhost {

size_t ValidationReport::count(Verdict verdict) const
{
    size_t n = 0;
    for (const CheckReport& check : checks)
        n += check.result.verdict == verdict ? 1 : 0;
    return n;
}

uint32_t ValidationReport::errors() const
{
    uint32_t n = 0;
    for (const CheckReport& check : checks) {
        const Verdict verdict = check.result.verdict;
        // A check process that modhost could not even start or read is an
        // error as well, though it names no finding.
        const bool ended = verdict == Verdict::Crashed || verdict == Verdict::TimedOut;
        n += ended && check.result.errors == 0 ? 1 : check.result.errors;
    }
    return n;
}

uint32_t ValidationReport::warnings() const
{
    uint32_t n = 0;
    for (const CheckReport& check : checks)
        n += check.result.warnings;
    return n;
}

int ValidationReport::exitCode() const
{
    if (count(Verdict::Crashed) > 0 || count(Verdict::TimedOut) > 0)
        return ExitCheckCrashed;
    if (count(Verdict::Failed) > 0 || (strict && count(Verdict::Warned) > 0))
        return ExitCheckFailed;
    return ExitOk;
}

namespace {

std::string indented(const std::string& text, const std::string& prefix)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out += prefix + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

std::string plural(uint32_t n, const char* one)
{
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

std::string totals(const ValidationReport& report)
{
    return std::to_string(report.checks.size()) +
        " checks: " + std::to_string(report.count(Verdict::Passed)) + " passed, " +
        std::to_string(report.count(Verdict::Warned)) + " warned, " +
        std::to_string(report.count(Verdict::Failed)) + " failed, " +
        std::to_string(report.count(Verdict::Crashed)) + " crashed, " +
        std::to_string(report.count(Verdict::TimedOut)) + " timed out, " +
        std::to_string(report.count(Verdict::Skipped)) + " skipped";
}

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

bool needsRerun(Verdict verdict)
{
    return verdict == Verdict::Failed || verdict == Verdict::Warned ||
        verdict == Verdict::Crashed || verdict == Verdict::TimedOut;
}

// Whether the check counts against the run: what the exit code follows.
bool counts(const ValidationReport& report, Verdict verdict)
{
    return verdict == Verdict::Failed || verdict == Verdict::Crashed ||
        verdict == Verdict::TimedOut || (report.strict && verdict == Verdict::Warned);
}

// Errors first, then warnings, each group as its findings came.
std::vector<const Finding*> bySeverity(const CheckResult& result)
{
    std::vector<const Finding*> ordered;
    for (const Severity severity : {Severity::Error, Severity::Warning}) {
        for (const Finding& finding : result.findings) {
            if (finding.severity == severity)
                ordered.push_back(&finding);
        }
    }
    return ordered;
}

// Each finding with its severity; the rule it breaks and what to change
// after the last of a run of findings of one rule.
std::string textFindings(const CheckResult& result)
{
    const std::string indent = "            ";
    const std::vector<const Finding*> ordered = bySeverity(result);
    std::string out;
    for (size_t i = 0; i < ordered.size(); ++i) {
        const Finding& finding = *ordered[i];
        out += indented(std::string(severityName(finding.severity)) + ": " + finding.what, indent);
        const Finding* next = i + 1 < ordered.size() ? ordered[i + 1] : nullptr;
        if (next != nullptr && next->rule == finding.rule && next->fix == finding.fix)
            continue;
        if (!finding.rule.empty())
            out += indented("rule: " + finding.rule, indent + "  ");
        if (!finding.fix.empty())
            out += indented("fix: " + finding.fix, indent + "  ");
    }
    const uint32_t more = result.errors + result.warnings - static_cast<uint32_t>(ordered.size());
    if (more > 0)
        out += indent + "(" + std::to_string(more) + " more)\n";
    return out;
}

} // namespace

std::string textHeading(const ValidationReport& report)
{
    return "modhost validate " + report.library + " (seed " + std::to_string(report.seed) + ")\n";
}

std::string textCheck(const CheckReport& check)
{
    char line[320];
    std::snprintf(line, sizeof line, "  %-9s %-*s %7.2f s  %s\n", verdictName(check.result.verdict),
        CheckNameColumns, check.name.c_str(), check.seconds, check.summary.c_str());
    std::string out = line;
    const Verdict verdict = check.result.verdict;
    if (!check.result.findings.empty())
        out += textFindings(check.result);
    else if (verdict != Verdict::Passed && !check.result.message.empty())
        out += indented(check.result.message, "            ");
    if (needsRerun(verdict))
        out += "            re-run: " + check.rerun + "\n";
    return out;
}

std::string textSummary(const ValidationReport& report)
{
    std::string out = totals(report) + "\n";
    std::string notPassed;
    for (const CheckReport& check : report.checks) {
        if (counts(report, check.result.verdict))
            notPassed +=
                "  " + std::string(verdictName(check.result.verdict)) + ": " + check.name + "\n";
    }
    if (!notPassed.empty())
        out += "not passed:\n" + notPassed;
    return out + plural(report.errors(), "error") + ", " + plural(report.warnings(), "warning") +
        (report.strict && report.warnings() > 0 ? " (--strict: warnings fail)" : "") + "\n";
}

std::string jsonReport(const ValidationReport& report)
{
    std::string out = "{\"schemaVersion\":" + std::to_string(JsonSchemaVersion);
    out += ",\"modhost\":" + jsonString(ModhostVersion);
    out += ",\"library\":" + jsonString(report.library);
    out += ",\"seed\":" + std::to_string(report.seed);
    out += ",\"checks\":[";
    for (size_t i = 0; i < report.checks.size(); ++i) {
        const CheckReport& check = report.checks[i];
        out += i > 0 ? "," : "";
        out += "{\"name\":" + jsonString(check.name);
        out += ",\"summary\":" + jsonString(check.summary);
        out += ",\"verdict\":" + jsonString(verdictName(check.result.verdict));
        out += ",\"seconds\":" + seconds(check.seconds);
        out += ",\"message\":" + jsonString(check.result.message);
        out += ",\"errors\":" + std::to_string(check.result.errors);
        out += ",\"warnings\":" + std::to_string(check.result.warnings);
        out += ",\"findings\":[";
        const std::vector<const Finding*> ordered = bySeverity(check.result);
        for (size_t f = 0; f < ordered.size(); ++f) {
            out += f > 0 ? "," : "";
            out += "{\"severity\":" + jsonString(severityName(ordered[f]->severity));
            out += ",\"rule\":" + jsonString(ordered[f]->rule);
            out += ",\"what\":" + jsonString(ordered[f]->what);
            out += ",\"fix\":" + jsonString(ordered[f]->fix) + "}";
        }
        out += "],\"rerun\":" + jsonString(check.rerun) + "}";
    }
    out += "],\"strict\":" + std::string(report.strict ? "true" : "false");
    out += ",\"passed\":" + std::to_string(report.count(Verdict::Passed));
    out += ",\"warned\":" + std::to_string(report.count(Verdict::Warned));
    out += ",\"failed\":" + std::to_string(report.count(Verdict::Failed));
    out += ",\"crashed\":" + std::to_string(report.count(Verdict::Crashed));
    out += ",\"timedOut\":" + std::to_string(report.count(Verdict::TimedOut));
    out += ",\"skipped\":" + std::to_string(report.count(Verdict::Skipped));
    out += ",\"errors\":" + std::to_string(report.errors());
    out += ",\"warnings\":" + std::to_string(report.warnings());
    out += ",\"exitCode\":" + std::to_string(report.exitCode()) + "}\n";
    return out;
}

std::string junitReport(const ValidationReport& report)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    double total = 0.0;
    for (const CheckReport& check : report.checks)
        total += check.seconds;
    const size_t failures =
        report.count(Verdict::Failed) + (report.strict ? report.count(Verdict::Warned) : 0);
    out += "<testsuite name=\"modhost validate\" tests=\"" + std::to_string(report.checks.size()) +
        "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
        std::to_string(report.count(Verdict::Crashed) + report.count(Verdict::TimedOut)) +
        "\" skipped=\"" + std::to_string(report.count(Verdict::Skipped)) + "\" time=\"" +
        seconds(total) + "\">\n";
    out += "  <properties><property name=\"library\" value=\"" + xmlEscaped(report.library) +
        "\"/><property name=\"seed\" value=\"" + std::to_string(report.seed) +
        "\"/><property name=\"strict\" value=\"" + (report.strict ? "true" : "false") +
        "\"/><property name=\"modhost\" value=\"" + xmlEscaped(ModhostVersion) +
        "\"/></properties>\n";
    for (const CheckReport& check : report.checks) {
        out += "  <testcase classname=\"modhost.validate\" name=\"" + xmlEscaped(check.name) +
            "\" time=\"" + seconds(check.seconds) + "\"";
        // The findings as the text report words them, each with its rule and fix.
        const std::string body = check.result.findings.empty() ? check.result.message + "\n"
                                                               : textFindings(check.result);
        const std::string message = xmlEscaped(body + "re-run: " + check.rerun);
        switch (check.result.verdict) {
        case Verdict::Passed:
            out += "/>\n";
            break;
        case Verdict::Warned:
            // A warning fails the case only under --strict; otherwise the
            // case passes and carries its warnings as output.
            out += report.strict
                ? ">\n    <failure type=\"warning\" message=\"" + xmlEscaped(check.summary) +
                    "\">" + message + "</failure>\n  </testcase>\n"
                : ">\n    <system-out>" + message + "</system-out>\n  </testcase>\n";
            break;
        case Verdict::Failed:
            out += ">\n    <failure type=\"error\" message=\"" + xmlEscaped(check.summary) + "\">" +
                message + "</failure>\n  </testcase>\n";
            break;
        case Verdict::Crashed:
        case Verdict::TimedOut:
            out += ">\n    <error message=\"" + std::string(verdictName(check.result.verdict)) +
                "\">" + message + "</error>\n  </testcase>\n";
            break;
        case Verdict::Skipped:
            out += ">\n    <skipped message=\"" + xmlEscaped(check.result.message) +
                "\"/>\n  </testcase>\n";
            break;
        }
    }
    return out + "</testsuite>\n";
}

} // namespace modhost
