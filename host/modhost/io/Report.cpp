#include "io/Report.h"

#include "base/ExitCodes.h"
#include "base/Version.h"
#include "io/Json.h"

#include <cstdio>

namespace modhost {

size_t ValidationReport::count(Verdict verdict) const
{
    size_t n = 0;
    for (const CheckReport& check : checks)
        n += check.result.verdict == verdict ? 1 : 0;
    return n;
}

int ValidationReport::exitCode() const
{
    if (count(Verdict::Crashed) > 0 || count(Verdict::TimedOut) > 0)
        return ExitCheckCrashed;
    if (count(Verdict::Failed) > 0)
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

std::string totals(const ValidationReport& report)
{
    return std::to_string(report.checks.size()) +
        " checks: " + std::to_string(report.count(Verdict::Passed)) + " passed, " +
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
    return verdict == Verdict::Failed || verdict == Verdict::Crashed ||
        verdict == Verdict::TimedOut;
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
    if (verdict != Verdict::Passed && !check.result.message.empty())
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
        if (needsRerun(check.result.verdict))
            notPassed +=
                "  " + std::string(verdictName(check.result.verdict)) + ": " + check.name + "\n";
    }
    return notPassed.empty() ? out : out + "not passed:\n" + notPassed;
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
        out += ",\"rerun\":" + jsonString(check.rerun) + "}";
    }
    out += "],\"passed\":" + std::to_string(report.count(Verdict::Passed));
    out += ",\"failed\":" + std::to_string(report.count(Verdict::Failed));
    out += ",\"crashed\":" + std::to_string(report.count(Verdict::Crashed));
    out += ",\"timedOut\":" + std::to_string(report.count(Verdict::TimedOut));
    out += ",\"skipped\":" + std::to_string(report.count(Verdict::Skipped));
    out += ",\"exitCode\":" + std::to_string(report.exitCode()) + "}\n";
    return out;
}

std::string junitReport(const ValidationReport& report)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    double total = 0.0;
    for (const CheckReport& check : report.checks)
        total += check.seconds;
    out += "<testsuite name=\"modhost validate\" tests=\"" + std::to_string(report.checks.size()) +
        "\" failures=\"" + std::to_string(report.count(Verdict::Failed)) + "\" errors=\"" +
        std::to_string(report.count(Verdict::Crashed) + report.count(Verdict::TimedOut)) +
        "\" skipped=\"" + std::to_string(report.count(Verdict::Skipped)) + "\" time=\"" +
        seconds(total) + "\">\n";
    out += "  <properties><property name=\"library\" value=\"" + xmlEscaped(report.library) +
        "\"/><property name=\"seed\" value=\"" + std::to_string(report.seed) +
        "\"/><property name=\"modhost\" value=\"" + xmlEscaped(ModhostVersion) +
        "\"/></properties>\n";
    for (const CheckReport& check : report.checks) {
        out += "  <testcase classname=\"modhost.validate\" name=\"" + xmlEscaped(check.name) +
            "\" time=\"" + seconds(check.seconds) + "\"";
        const std::string message = xmlEscaped(check.result.message + "\nre-run: " + check.rerun);
        switch (check.result.verdict) {
        case Verdict::Passed:
            out += "/>\n";
            break;
        case Verdict::Failed:
            out += ">\n    <failure message=\"" + xmlEscaped(check.summary) + "\">" + message +
                "</failure>\n  </testcase>\n";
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
