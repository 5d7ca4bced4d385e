// The session file as replay reads it: what a well-formed file says, and
// for each way a file can be broken, the line and the reason replay names
// before it touches a module.
#include "session/SessionParser.h"

#include "base/Errors.h"
#include "base/Quoting.h"
#include "session/SessionFile.h"
#include "support/TableRow.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using modhost::RecordedSession;
using modhost::SessionRequest;

RecordedSession parse(const std::string& text)
{
    std::istringstream in(text);
    return modhost::parseSession(in, "test.session");
}

const char Head[] = "modhost-session 1\n"
                    "# a comment of the head\n"
                    "create\n";

TEST(SessionFile, ReadsRequestsSamplesRepeatsAndCalls)
{
    const RecordedSession session = parse(std::string(Head) +
        "describe-pin 0 = 1 0 5 \"BPM\" default \"120\" ; input Stream\n"
        "describe-pin 1 = 1 0 0 \"a \\\"list\\\"\\n\\x01\" list \"NO=0,YES=1\"\n"
        "describe-pin 2\n"
        "host sample-time 4294967000\n"
        "host pin-count -1\n"
        "open\n"
        "call 3 0 0 0 0x00000000 ; answered\n"
        "sample-rate 0x472c4400 ; 44100\n"
        "connect 0 = 1\n"
        "connect 3 = 1\n"
        "queue 4294967100 0 1 -3 1\n"
        "\n"
        "# a comment among the requests\n"
        "process 0 4 at 4294967000\n"
        "in 0 0x42f00000 x3\n"
        "in 0 0x7fc00000\n"
        "out 3 0x3ba3d70a x4\n"
        "call 10 0 0 0 0x00000000\n"
        "again 2\n"
        "again 3\n"
        "close = 1\n");
    ASSERT_EQ(1u, session.comments.size());
    EXPECT_EQ(" a comment of the head", session.comments[0]);
    ASSERT_EQ(13u, session.requests.size());
    const SessionRequest& bpm = session.requests[1];
    EXPECT_EQ(SessionRequest::DescribePin, bpm.kind);
    EXPECT_EQ(1, bpm.result);
    EXPECT_EQ(5, bpm.dataType);
    EXPECT_EQ("BPM", bpm.name);
    EXPECT_TRUE(bpm.hasDefault);
    EXPECT_EQ("120", bpm.defaultText);
    EXPECT_FALSE(bpm.hasList);
    EXPECT_EQ(std::string("a \"list\"\n\x01"), session.requests[2].name);
    EXPECT_EQ("NO=0,YES=1", session.requests[2].listText);
    EXPECT_EQ(0, session.requests[3].result);
    EXPECT_EQ(4294967000u, session.requests[4].answerValue);
    EXPECT_EQ(0xFFFFFFFFu, session.requests[5].answerValue);
    ASSERT_EQ(1u, session.requests[6].calls.size());
    EXPECT_EQ(3, session.requests[6].calls[0].opcode);
    EXPECT_EQ(0x472c4400u, session.requests[7].numberBits);
    const SessionRequest& queued = session.requests[10];
    EXPECT_EQ(4294967100u, queued.timeStamp);
    EXPECT_EQ(-3, queued.param2);
    EXPECT_EQ(1u, queued.param3);
    const SessionRequest& block = session.requests[11];
    EXPECT_EQ(SessionRequest::Process, block.kind);
    EXPECT_EQ(4, block.frames);
    EXPECT_EQ(4294967000u, block.time);
    EXPECT_EQ(5u, block.repeats);
    ASSERT_EQ(1u, block.inputs.size());
    ASSERT_EQ(2u, block.inputs[0].runs.size());
    EXPECT_EQ(3u, block.inputs[0].runs[0].count);
    EXPECT_EQ(0x7fc00000u, block.inputs[0].runs[1].bits);
    ASSERT_EQ(1u, block.outputs.size());
    EXPECT_EQ(3, block.outputs[0].pin);
    EXPECT_EQ(4u, session.bufferLength);
    EXPECT_EQ(1, session.requests[12].result);
}

// Two instances alive at once: each request goes to the instance of the
// last `create` or `instance` line, numbered by the order of the creates;
// each instance's connections are its own.
TEST(SessionFile, ReadsTwoInterleavedInstances)
{
    const RecordedSession session = parse("modhost-session 2\n"
                                          "create\n"
                                          "connect 0 = 1\n"
                                          "create\n"
                                          "connect 3 = 1\n"
                                          "instance 1\n"
                                          "process 0 1 at 0\n"
                                          "in 0 0x00000000\n"
                                          "instance 2\n"
                                          "process 0 1 at 0\n"
                                          "out 3 0x00000000\n"
                                          "close = 1\n"
                                          "instance 1\n"
                                          "close = 1\n"
                                          "create\n"
                                          "close = 1\n"
                                          "end\n");
    const std::vector<int32_t> expected = {1, 1, 2, 2, 1, 2, 2, 1, 3, 3};
    ASSERT_EQ(expected.size(), session.requests.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], session.requests[i].instance) << "request " << i;
    EXPECT_TRUE(modhost::interleavesInstances(session));
    EXPECT_FALSE(modhost::interleavesInstances(parse(std::string(Head) + "close = 1\ncreate\n")));
}

struct LineCase : septest::Row {
    const char* line;
    SessionRequest::Kind kind;
};

// One or more lines of every request kind, with and without an answer and
// at the ends of their numbers' ranges.
const LineCase lineCases[] = {
    {"Create", "create", SessionRequest::Create},
    {"DescribeModule", "describe-module = 1 \"tempo\" \"sep.tempo\" \"a \\\"delay\\\"\\n\"",
        SessionRequest::DescribeModule},
    {"DescribeModuleUnanswered", "describe-module", SessionRequest::DescribeModule},
    {"DescribePin", "describe-pin 1 = 1 0 0 \"quantize\" default \"1\" list \"1/1=0,1/2=1\"",
        SessionRequest::DescribePin},
    {"DescribePinWithAListOnly", "describe-pin 2 = 1 -1 7 \"\" list \"NO=0,YES=1\"",
        SessionRequest::DescribePin},
    {"DescribePinOutsideTheTable", "describe-pin -2147483648", SessionRequest::DescribePin},
    {"Open", "open", SessionRequest::Open},
    {"Close", "close = 1", SessionRequest::Close},
    {"SampleRate", "sample-rate 0xffc00001 = -1", SessionRequest::SampleRate},
    {"BlockSize", "block-size -5", SessionRequest::BlockSize},
    {"Queue", "queue 4294967295 0 2 -1 3", SessionRequest::QueueEvent},
    {"QueueAnswered", "queue 0 -2147483648 2147483647 4 4294967295 = 7",
        SessionRequest::QueueEvent},
    {"Resume", "resume", SessionRequest::Resume},
    {"Idle", "idle = 1", SessionRequest::Idle},
    {"Connect", "connect 3 = 1", SessionRequest::Connect},
    {"ConnectRefused", "connect -1", SessionRequest::Connect},
    {"Process", "process 2 4 at 4294967295", SessionRequest::Process},
    {"HostSampleTime", "host sample-time 4294967295", SessionRequest::SetAnswer},
    {"HostPinCount", "host pin-count -1", SessionRequest::SetAnswer},
    {"HostQueryPin", "host query-pin 1", SessionRequest::SetAnswer},
    {"HostPinOperation", "host pin-operation 2147483648", SessionRequest::SetAnswer},
    {"HostBufferStart", "host buffer-start 0", SessionRequest::SetAnswer},
};

// The request a line holds, read after a create unless it is one.
SessionRequest parseLine(const std::string& line)
{
    const RecordedSession session =
        parse(line == "create" ? "modhost-session 1\ncreate\n" : std::string(Head) + line + "\n");
    return session.requests.back();
}

class RequestLine : public ::testing::TestWithParam<LineCase> { };

// What record writes, replay reads back the same: a recording made again
// from a session has its bytes.
TEST_P(RequestLine, IsReadAsItsKindAndWrittenAgainByteForByte)
{
    const LineCase& test = GetParam();
    const SessionRequest request = parseLine(test.line);
    EXPECT_EQ(test.kind, request.kind);
    EXPECT_EQ(test.line, modhost::requestLine(request));
    EXPECT_EQ(test.kind, modhost::requestKind(test.kind).kind);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RequestLine, ::testing::ValuesIn(lineCases), septest::RowName());

// A request replay sends through the dispatch entry, made from its line, is
// recorded as that line again. Left out: what the module fills in, which the
// goldens' recordings cover.
TEST(RequestLine, SentAsReplaySendsItIsRecordedAsTheSameLine)
{
    size_t sent = 0;
    for (const LineCase& test : lineCases) {
        SCOPED_TRACE(test.line);
        const SessionRequest request = parseLine(test.line);
        const modhost::RequestKind& kind = modhost::requestKind(request.kind);
        const bool filled = kind.record == modhost::RequestKind::ModuleInfo ||
            kind.record == modhost::RequestKind::PinDescription;
        if (kind.delivery != modhost::RequestKind::Dispatch || (filled && request.result != 0))
            continue;
        modhost::DispatchArguments arguments = modhost::dispatchArguments(request);
        sephost::HostRequest made;
        made.opcode = kind.opcode;
        made.index = arguments.index;
        made.value = arguments.value;
        made.number = arguments.number;
        made.pointer = reinterpret_cast<intptr_t>(&arguments.event);
        EXPECT_EQ(&kind, modhost::requestKindOfOpcode(made.opcode));
        EXPECT_EQ(test.line, modhost::requestLine(modhost::requestOf(kind, made, request.result)));
        ++sent;
    }
    EXPECT_EQ(10u, sent);
}

struct FilledCase : septest::Row {
    const char* expected; // the session's line
    const char* got; // what the module described instead
    const char* difference;
};

class FilledRecord : public ::testing::TestWithParam<FilledCase> { };

TEST_P(FilledRecord, DifferenceNamesTheFirstFieldWithBothSides)
{
    const FilledCase& test = GetParam();
    EXPECT_EQ(test.difference,
        modhost::filledRecordDifference(parseLine(test.got), parseLine(test.expected)));
}

const char Described[] = "describe-pin 1 = 1 0 0 \"quantize\" default \"1\"";
const FilledCase filledCases[] = {
    {"Same", Described, Described, ""},
    {"Direction", Described, "describe-pin 1 = 1 1 0 \"quantize\" default \"1\"",
        "the direction is 1; the session's is 0"},
    {"DataTypeBeforeName", Described, "describe-pin 1 = 1 0 6 \"Quantize\" default \"1\"",
        "the data type is 6; the session's is 0"},
    {"Name", Described, "describe-pin 1 = 1 0 0 \"Quantize\" default \"1\"",
        "the name is \"Quantize\"; the session's is \"quantize\""},
    {"DefaultMissing", Described, "describe-pin 1 = 1 0 0 \"quantize\"",
        "the default text is not written; the session's is \"1\""},
    {"DefaultEmptyIsWritten", "describe-pin 1 = 1 0 0 \"quantize\"",
        "describe-pin 1 = 1 0 0 \"quantize\" default \"\"",
        "the default text is \"\"; the session's is not written"},
    {"ListAdded", Described, "describe-pin 1 = 1 0 0 \"quantize\" default \"1\" list \"a=0\"",
        "the list text is \"a=0\"; the session's is not written"},
    {"AboutText", "describe-module = 1 \"a\" \"b\" \"c\"", "describe-module = 1 \"a\" \"b\" \"C\"",
        "the about text is \"C\"; the session's is \"c\""},
};

INSTANTIATE_TEST_SUITE_P(
    Fields, FilledRecord, ::testing::ValuesIn(filledCases), septest::RowName());

struct Malformed : septest::Row {
    std::string text;
    int line;
    std::string reason;
};

class MalformedFile : public ::testing::TestWithParam<Malformed> { };

TEST_P(MalformedFile, IsRefusedWithItsLineAndReason)
{
    const Malformed& test = GetParam();
    try {
        parse(test.text);
        ADD_FAILURE() << "read without complaint";
    } catch (const modhost::InputError& error) {
        const std::string message = error.what();
        EXPECT_EQ(0u, message.find("test.session:" + std::to_string(test.line) + ": ")) << message;
        EXPECT_NE(std::string::npos, message.find(test.reason)) << message;
    }
}

const std::string block = std::string(Head) + "connect 0 = 1\nprocess 0 2 at 0\n";
const Malformed malformedCases[] = {
    {"Empty", "", 1, "empty file"},
    {"AnotherFormat", "sample,delay time\n0,0.005\n", 1, "not a session file"},
    {"LaterVersion", "modhost-session 3\ncreate\nend\n", 1, "format version 3 is not one"},
    // Format 2 ends with its end line: a file without was cut short, at the
    // end of a line as much as in the middle of one.
    {"CutAtTheEndOfALine", "modhost-session 2\ncreate\nopen\n", 3,
        "stops here, without its end line"},
    {"CutInALine", "modhost-session 2\ncreate\nop", 3, "unknown line 'op'"},
    {"RequestAfterTheEnd", "modhost-session 2\ncreate\nend\nopen\n", 4, "after the end line"},
    {"EndWithAWord", "modhost-session 2\ncreate\nend 3\n", 3, "'end' takes 0 words"},
    {"EndInFormatOne", std::string(Head) + "end\n", 4, "format 1, which has no end line"},
    // What no recording holds, refused before it takes memory, its bytes
    // quoted safely.
    {"LineTooLong",
        std::string(Head) + "describe-module = 1 \"" + std::string(1 << 20, 'a') +
            "\" \"b\" \"c\"\n",
        4, "longer than 1048576 bytes"},
    {"WordTooLong", std::string(Head) + std::string(100, 'w') + "\n", 4,
        "a word of 100 bytes, longer than any of a session (64): '" + std::string(48, 'w') +
            "... (100 bytes)'"},
    {"NulByte", std::string(Head) + std::string("op\0en\n", 6), 4,
        "a control byte 0x00 at column 3"},
    {"EscapeSequence", std::string(Head) + "\x1b[31mopen\n", 4, "a control byte 0x1b at column 1"},
    {"ByteOutsideAsciiInAWord",
        std::string(Head) +
            "op\xff"
            "en\n",
        4, "unknown line 'op\\xffen'"},
    {"NoRequest", "modhost-session 1\n# only a comment\n", 2, "no request"},
    {"UnknownLine", std::string(Head) + "opne\n", 4, "unknown line 'opne'"},
    {"RequestBeforeCreate", "modhost-session 1\nopen\n", 2, "no instance"},
    {"CreateWhileTwoAreAlive", std::string(Head) + "create\ncreate\n", 5,
        "while 2 instances are alive"},
    {"RequestAfterClose", std::string(Head) + "close = 1\nopen\n", 5, "no instance"},
    // A second instance: `instance N` names one created before and alive,
    // and ends the request above it.
    {"RequestAfterItsInstanceClosed", std::string(Head) + "create\nclose = 1\nopen\n", 6,
        "after instance 2 was closed: 'instance 1' sends"},
    {"SwitchToAnInstanceNeverCreated", std::string(Head) + "instance 2\n", 4,
        "'instance 2': the instances are numbered from 1 in the order of their creates, and 1 "
        "was created"},
    {"SwitchToInstanceZero", std::string(Head) + "create\ninstance 0\n", 5, "'instance 0'"},
    {"SwitchToAClosedInstance", std::string(Head) + "create\ninstance 1\nclose = 1\ninstance 1\n",
        7, "'instance 1': instance 1 was closed"},
    {"SwitchBeforeAnyCreate", "modhost-session 2\ninstance 1\n", 2, "and 0 were created"},
    {"SwitchWithoutItsNumber", std::string(Head) + "instance\n", 4, "'instance' takes 1 word"},
    {"SwitchToAWord", std::string(Head) + "instance two\n", 4, "not a decimal number"},
    {"CallAfterASwitch", std::string(Head) + "create\nopen\ninstance 1\ncall 3 0 0 0 0x00000000\n",
        7, "'call' after an 'instance' line"},
    {"AgainAfterASwitch", std::string(Head) + "create\nprocess 0 2 at 0\ninstance 1\nagain 2\n", 7,
        "'again' after an 'instance' line"},
    {"SamplesAfterASwitch",
        std::string(Head) + "create\nconnect 0 = 1\nprocess 0 2 at 0\n" +
            "in 0 0x00000000 x2\ninstance 1\nin 0 0x00000000 x2\n",
        9, "right after a process call"},
    {"ConnectedPinOfTheOtherInstance",
        std::string(Head) + "connect 0 = 1\ncreate\nprocess 0 2 at 0\nin 0 0x00000000 x2\n", 7,
        "not connected"},
    {"TextNotClosed", std::string(Head) + "describe-module = 1 \"a\" \"b\" \"c\n", 4, "no closing"},
    {"UnknownEscape", std::string(Head) + "describe-module = 1 \"a\\q\" \"b\" \"c\"\n", 4,
        "unknown escape"},
    {"DescribeModuleWithoutTexts", std::string(Head) + "describe-module = 1\n", 4, "takes 5 words"},
    {"WordWhereATextBelongs", std::string(Head) + "describe-pin 0 = 1 0 5 BPM\n", 4, "in quotes"},
    {"PinKeyThatDoesNotExist", std::string(Head) + "describe-pin 0 = 1 0 5 \"BPM\" unit \"x\"\n", 4,
        "'default TEXT' and 'list TEXT'"},
    {"NumberTooLarge", std::string(Head) + "block-size 2147483648\n", 4, "above 2147483647"},
    {"NumberBelowTheSmallest", std::string(Head) + "block-size -2147483649\n", 4,
        "above 2147483648"},
    {"TimeStampWithASign", std::string(Head) + "queue -1 0 0 0 0\n", 4, "not a decimal number"},
    {"HexWhereDecimalBelongs", std::string(Head) + "block-size 0x40\n", 4, "not a decimal number"},
    {"FloatBitsTooShort", std::string(Head) + "sample-rate 0x472c44\n", 4, "not float bits"},
    {"DeferredCallWithAnAddress", std::string(Head) + "queue 10 3 0 0 4096\n", 4,
        "does not hand addresses"},
    {"UnknownHostAnswer", std::string(Head) + "host tempo 120\n", 4, "not 'tempo'"},
    {"SamplesOutsideAProcessCall", std::string(Head) + "connect 0 = 1\nin 0 0x00000000\n", 5,
        "right after a process call"},
    {"SamplesOfAPinNeverConnected", block + "in 1 0x00000000 x2\n", 6, "not connected"},
    {"RunOfNoSamples", block + "in 0 0x00000000 x0\n", 6, "a run of 0 samples"},
    {"RunWithoutItsX", block + "in 0 0x00000000 2\n", 6, "xCOUNT"},
    {"MoreSamplesThanFrames", block + "in 0 0x00000000 x3\n", 6, "more samples than the 2 frames"},
    {"FewerSamplesThanFrames", block + "in 0 0x00000000\nclose = 1\n", 5, "has 1 samples"},
    {"ConnectedPinWithoutSamples", block + "close = 1\n", 5, "no samples of connected pin 0"},
    {"InAndOutSamplesOfOnePin", block + "in 0 0x00000000 x2\nout 0 0x00000000 x2\n", 7,
        "both in and out"},
    {"AgainAfterAnotherRequest", std::string(Head) + "open\nagain 2\n", 5, "follows one"},
    {"AgainOfNothing", block + "in 0 0x00000000 x2\nagain 0\n", 7, "at least 1"},
    {"NegativeOffset", std::string(Head) + "process -1 2 at 0\n", 4, "before the buffers"},
    {"BufferTooLongToAllocate", std::string(Head) + "process 16777215 2 at 0\n", 4,
        "hold at most 16777216 frames"},
    {"ProcessWithoutAt", std::string(Head) + "process 0 2 on 0\n", 4, "'at' is missing"},
    {"CallWithTooFewWords", std::string(Head) + "open\ncall 3 0 0\n", 5, "takes 5 words"},
    {"CallUnderAHostAnswer", std::string(Head) + "host pin-count 2\ncall 3 0 0 0 0x00000000\n", 5,
        "not to 'host'"},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFile, ::testing::ValuesIn(malformedCases), septest::RowName());

struct FloatCase : septest::Row {
    uint32_t bits;
    const char* decimal;
};

class FloatText : public ::testing::TestWithParam<FloatCase> { };

TEST_P(FloatText, IsTheBitsAndTheSameDecimalOnEveryTarget)
{
    const FloatCase& test = GetParam();
    EXPECT_EQ(test.decimal, modhost::formatDecimal(test.bits));
    const std::string bits = modhost::formatBits(test.bits);
    EXPECT_EQ(10u, bits.size());
    EXPECT_EQ(test.bits, static_cast<uint32_t>(std::stoul(bits.substr(2), nullptr, 16)));
}

const FloatCase floatCases[] = {
    {"Positive", 0x3ba3d70a, "0.00499999989"},
    {"Zero", 0x00000000, "0"},
    {"NegativeZero", 0x80000000, "-0"},
    {"Infinity", 0x7f800000, "inf"},
    {"NegativeInfinity", 0xff800000, "-inf"},
    {"NaN", 0x7fc00000, "nan"},
    {"NegativeNaNWithAPayload", 0xffc00001, "-nan"},
    {"SmallestSubnormal", 0x00000001, "1.40129846e-45"},
    {"Largest", 0x7f7fffff, "3.40282347e+38"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FloatText, ::testing::ValuesIn(floatCases), septest::RowName());

// Format 2 ends with its end line, and nothing but comments follows it;
// format 1, written before, is read as it is, with a warning.
TEST(SessionFile, EndsWithItsEndLineFromFormatTwoOn)
{
    const RecordedSession ended =
        parse("modhost-session 2\ncreate\nclose = 1\nend\n\n# after\n; the end\n");
    EXPECT_EQ(2, ended.version);
    EXPECT_EQ(2u, ended.requests.size());
    EXPECT_EQ("", modhost::oldFormatWarning(ended, "test.session"));
    const RecordedSession old = parse(std::string(Head) + "close = 1\n");
    EXPECT_EQ(1, old.version);
    EXPECT_NE(std::string::npos,
        modhost::oldFormatWarning(old, "test.session").find("test.session: a session of format 1"))
        << modhost::oldFormatWarning(old, "test.session");
    // Without its line feed the end line is whole too: no cut leaves "end".
    EXPECT_EQ(2u, parse("modhost-session 2\ncreate\nclose = 1\nend").requests.size());
}

// A session may hold only so many requests: more are refused at the first
// one too many, not read until memory runs out.
TEST(SessionFile, HoldsABoundedNumberOfRequests)
{
    std::string text = "modhost-session 2\ncreate\n";
    for (size_t i = 1; i <= modhost::MostSessionRequests; ++i)
        text += "idle\n";
    try {
        parse(text);
        ADD_FAILURE() << "read without complaint";
    } catch (const modhost::InputError& error) {
        EXPECT_EQ("test.session:" + std::to_string(modhost::MostSessionRequests + 2) +
                ": more than " + std::to_string(modhost::MostSessionRequests) +
                " requests: replay reads at most that many",
            error.what());
    }
}

TEST(SessionFile, QuotesTextWithEscapes)
{
    EXPECT_EQ("\"a \\\"b\\\" \\\\ \\n\\x01\\x7f\"", modhost::quoteText("a \"b\" \\ \n\x01\x7f"));
}

} // namespace
