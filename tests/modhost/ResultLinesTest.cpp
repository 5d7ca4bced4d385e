// The channel a check's process reports on: what the child writes of its
// result the parent reads back whole, the texts word for word whatever they
// hold, and a child that ended without a result is judged by its last fault
// line or by how it ended.
#include "sandbox/ResultLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using modhost::CheckResult;
using modhost::Finding;
using modhost::Severity;
using modhost::Verdict;
using modhost::childprocess::readResultLines;
using modhost::childprocess::resultLines;

void expectSame(const CheckResult& read, const CheckResult& written)
{
    EXPECT_EQ(read.verdict, written.verdict);
    EXPECT_EQ(read.message, written.message);
    EXPECT_EQ(read.errors, written.errors);
    EXPECT_EQ(read.warnings, written.warnings);
    ASSERT_EQ(read.findings.size(), written.findings.size());
    for (size_t i = 0; i < read.findings.size(); ++i) {
        EXPECT_EQ(read.findings[i].severity, written.findings[i].severity) << i;
        EXPECT_EQ(read.findings[i].rule, written.findings[i].rule) << i;
        EXPECT_EQ(read.findings[i].what, written.findings[i].what) << i;
        EXPECT_EQ(read.findings[i].fix, written.findings[i].fix) << i;
    }
}

CheckResult resultOf(Verdict verdict, const std::string& message, std::vector<Finding> findings,
    uint32_t errors, uint32_t warnings)
{
    CheckResult result(verdict, message);
    result.findings = std::move(findings);
    result.errors = errors;
    result.warnings = warnings;
    return result;
}

TEST(ResultLines, EveryResultReadsBackAsItWasWritten)
{
    const std::vector<CheckResult> results = {
        resultOf(Verdict::Passed, "covered 3 pins", {}, 0, 0),
        resultOf(Verdict::Skipped, "", {}, 0, 0),
        resultOf(Verdict::Warned, "one warning",
            {{Severity::Warning, "a rule", "what happened", "what to change"}}, 0, 1),
        // Line feeds, tabs and backslashes in every text, one ending in a
        // backslash, an empty field between others, and more found than kept.
        resultOf(Verdict::Failed, "line one\nline two\twith a tab\\",
            {{Severity::Error, "rule\twith\ttabs", "what\nover\nlines", "C:\\path\\n"},
                {Severity::Warning, "", "a\\tb", ""},
                {Severity::Error, "last", "trailing \\", "\t"}},
            7, 2),
    };
    for (const CheckResult& written : results) {
        SCOPED_TRACE(written.message);
        expectSame(readResultLines(resultLines(written), "no result"), written);
    }
}

TEST(ResultLines, TheResultLineEndsWhatIsRead)
{
    // What the module's code writes on the channel after the check's last
    // line (a thread of its own) changes nothing.
    const CheckResult written = resultOf(Verdict::Passed, "fine", {}, 0, 0);
    const CheckResult read = readResultLines(
        resultLines(written) + "modhost-fault crash SIGSEGV in process\n", "exited");
    expectSame(read, written);
}

TEST(ResultLines, AChildWithoutAResultIsJudgedByHowItEnded)
{
    struct Case {
        const char* output;
        Verdict verdict;
        const char* what; // of the one error
    };
    const Case cases[] = {
        // A fault in a guard page and one a check expects are the check's
        // own findings; any other fault is a crash, the last one told.
        {"modhost-fault guard read of a guard page at 0x1000\n", Verdict::Failed,
            "the module made a read of a guard page at 0x1000"},
        {"modhost-fault fail crashed in open while checked: SIGSEGV\n", Verdict::Failed,
            "the module crashed in open while checked: SIGSEGV"},
        {"modhost-fault crash SIGFPE in open\nmodhost-fault crash SIGSEGV in process\n",
            Verdict::Crashed, "SIGSEGV in process"},
        // Findings written before the end are not a result.
        {"modhost-finding error a rule\tseen\tfix\nmodhost-count 1 0\n", Verdict::Crashed,
            "killed by signal 9"},
        {"", Verdict::Crashed, "killed by signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const CheckResult read = readResultLines(c.output, "killed by signal 9");
        EXPECT_EQ(read.verdict, c.verdict);
        EXPECT_EQ(read.errors, 1u);
        ASSERT_EQ(read.findings.size(), 1u);
        EXPECT_EQ(read.findings[0].severity, Severity::Error);
        EXPECT_EQ(read.findings[0].what, c.what);
    }
}

TEST(ResultLines, AFaultBeforeOpenBreaksItsOwnRule)
{
    const CheckResult before = readResultLines(
        "modhost-fault crash SIGSEGV in process of samples 0..64, made before open\n", "");
    const CheckResult after =
        readResultLines("modhost-fault crash SIGSEGV in process of samples 0..64\n", "");
    ASSERT_EQ(before.findings.size(), 1u);
    ASSERT_EQ(after.findings.size(), 1u);
    EXPECT_NE(before.findings[0].rule, after.findings[0].rule);
    EXPECT_NE(before.findings[0].rule.find("before open"), std::string::npos);
}

} // namespace
