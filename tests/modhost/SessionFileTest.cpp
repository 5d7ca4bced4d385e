// The session file as replay reads it: what a well-formed file says, and
// for each way a file can be broken, the line and the reason replay names
// before it touches a module.
#include "session/SessionFile.h"

#include "base/Errors.h"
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

struct Malformed : septest::Row {
    std::string text;
    int line;
    const char* reason;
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
    {"LaterVersion", "modhost-session 2\ncreate\n", 1, "format version 2"},
    {"NoRequest", "modhost-session 1\n# only a comment\n", 2, "no request"},
    {"UnknownLine", std::string(Head) + "opne\n", 4, "unknown line 'opne'"},
    {"RequestBeforeCreate", "modhost-session 1\nopen\n", 2, "no instance"},
    {"CreateWhileAlive", std::string(Head) + "create\n", 4, "close it first"},
    {"RequestAfterClose", std::string(Head) + "close = 1\nopen\n", 5, "no instance"},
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

TEST(SessionFile, QuotesTextWithEscapes)
{
    EXPECT_EQ("\"a \\\"b\\\" \\\\ \\n\\x01\\x7f\"", modhost::quoteText("a \"b\" \\ \n\x01\x7f"));
}

} // namespace
