// modhost's one quoting module: each form a text takes where modhost writes
// it (a session file's text, a JSON string, XML, a field of the child's
// result lines, a word for the shell or for a Windows command line), on the
// bytes that each form must escape and those it must leave alone. The forms
// are files and reports already written and commands users paste: their
// bytes must not drift.
#include "base/Quoting.h"

#include "support/TableRow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct QuotingCase : septest::Row {
    std::string (*quote)(const std::string&);
    std::string text;
    std::string quoted;
};

const std::string everyKind =
    std::string("a\"b\\c\nd\te\rf") + '\x01' + '\x7f' + "\xc3\xa9" + '\xff';

const QuotingCase quotingCases[] = {
    {{"SessionTextEscapesQuotesAndEveryByteOutsidePrintableAscii"}, modhost::quoteText, everyKind,
        "\"a\\\"b\\\\c\\nd\\x09e\\x0df\\x01\\x7f\\xc3\\xa9\\xff\""},
    {{"SessionTextOfNothing"}, modhost::quoteText, "", "\"\""},
    {{"JsonNamesItsLettersAndRepairsUtf8"}, modhost::jsonString, everyKind,
        "\"a\\\"b\\\\c\\nd\\te\\rf\\u0001\x7f\xc3\xa9\xef\xbf\xbd\""},
    {{"JsonKeepsANulAsANumber"}, modhost::jsonString, std::string("a\0b", 3), "\"a\\u0000b\""},
    {{"XmlEntitiesAndSpacesForControls"}, modhost::xmlEscaped, "<a href=\"x\">&amp;\x01\n</a>",
        "&lt;a href=&quot;x&quot;&gt;&amp;amp; \n&lt;/a&gt;"},
    {{"PrintableShowsControlsAndBrokenUtf8"}, modhost::printable, everyKind,
        "a\"b\\c\\x0ad\\x09e\\x0df\\x01\\x7f\xc3\xa9\\xff"},
    {{"ValidUtf8ReplacesOnlyBrokenSequences"}, modhost::validUtf8, "\xc3\xa9\xc3(\xed\xa0\x80",
        "\xc3\xa9\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {{"FieldEscapesOnlyWhatEndsAFieldOrALine"}, modhost::escapedField, everyKind,
        "a\"b\\\\c\\nd\\te\rf\x01\x7f\xc3\xa9\xff"},
    {{"FieldReadsBackAnyEscapedByteAsItself"}, modhost::unescapedField, "\\n\\t\\\\\\x\\",
        "\n\t\\x\\"},
    {{"PosixLeavesAPlainWord"}, modhost::posixQuoted, "/usr/lib/Module.sep", "/usr/lib/Module.sep"},
    {{"PosixQuotesASpaceAndAQuote"}, modhost::posixQuoted, "it's here", "'it'\\''s here'"},
    {{"PosixQuotesTheEmptyWord"}, modhost::posixQuoted, "", "''"},
    {{"SingleQuotesEvenAPlainWord"}, modhost::singleQuoted, "/usr/bin/modhost",
        "'/usr/bin/modhost'"},
    // A Windows argument reads back through the C runtime's rules: only the
    // backslashes before a quote are escapes.
    {{"WindowsArgumentKeepsInnerBackslashes"}, modhost::windowsArgument, "C:\\a b\\c.sep",
        "\"C:\\a b\\c.sep\""},
    {{"WindowsArgumentEscapesAQuote"}, modhost::windowsArgument, "^a\"b$", "\"^a\\\"b$\""},
    {{"WindowsArgumentDoublesBackslashesBeforeAQuote"}, modhost::windowsArgument, "a\\\"b",
        "\"a\\\\\\\"b\""},
    {{"WindowsArgumentDoublesATrailingBackslash"}, modhost::windowsArgument, "C:\\kept\\",
        "\"C:\\kept\\\\\""},
};

class Quoting : public ::testing::TestWithParam<QuotingCase> { };

TEST_P(Quoting, WritesTheFormsBytes)
{
    const QuotingCase& row = GetParam();
    EXPECT_EQ(row.quoted, row.quote(row.text));
}

INSTANTIATE_TEST_SUITE_P(Cases, Quoting, ::testing::ValuesIn(quotingCases), septest::RowName());

// What a field escapes, it reads back, whatever the bytes: the child's
// findings reach the report as the check wrote them.
TEST(QuotingField, ReadsBackEveryByte)
{
    std::string every;
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    const std::string escaped = modhost::escapedField(every + "\\");
    EXPECT_EQ(std::string::npos, escaped.find_first_of("\n\t"));
    EXPECT_EQ(every + "\\", modhost::unescapedField(escaped));
}

} // namespace
