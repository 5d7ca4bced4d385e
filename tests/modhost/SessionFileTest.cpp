// The session file as replay reads it: what a well-formed file says, and
// for each way a file can be broken, the line and the reason replay names
// before it touches a module.
#include "session/SessionFile.h"

#include "cli/CommandLine.h"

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

struct Malformed {
    const char* what;
    std::string text;
    int line;
    const char* reason;
};

TEST(SessionFile, NamesTheLineAndTheReasonOfEveryMalformedFile)
{
    const std::string block = std::string(Head) + "connect 0 = 1\nprocess 0 2 at 0\n";
    const Malformed cases[] = {
        {"empty", "", 1, "empty file"},
        {"another format", "sample,delay time\n0,0.005\n", 1, "not a session file"},
        {"a later version", "modhost-session 2\ncreate\n", 1, "format version 2"},
        {"no request", "modhost-session 1\n# only a comment\n", 2, "no request"},
        {"unknown line", std::string(Head) + "opne\n", 4, "unknown line 'opne'"},
        {"a request before create", "modhost-session 1\nopen\n", 2, "no instance"},
        {"create while alive", std::string(Head) + "create\n", 4, "close it first"},
        {"a request after close", std::string(Head) + "close = 1\nopen\n", 5, "no instance"},
        {"text not closed", std::string(Head) + "describe-module = 1 \"a\" \"b\" \"c\n", 4,
            "no closing"},
        {"unknown escape", std::string(Head) + "describe-module = 1 \"a\\q\" \"b\" \"c\"\n", 4,
            "unknown escape"},
        {"describe-module without texts", std::string(Head) + "describe-module = 1\n", 4,
            "takes 5 words"},
        {"a word where a text belongs", std::string(Head) + "describe-pin 0 = 1 0 5 BPM\n", 4,
            "in quotes"},
        {"a pin key that does not exist",
            std::string(Head) + "describe-pin 0 = 1 0 5 \"BPM\" unit \"x\"\n", 4,
            "'default TEXT' and 'list TEXT'"},
        {"a number too large", std::string(Head) + "block-size 2147483648\n", 4,
            "above 2147483647"},
        {"a number below the smallest", std::string(Head) + "block-size -2147483649\n", 4,
            "above 2147483648"},
        {"a time stamp with a sign", std::string(Head) + "queue -1 0 0 0 0\n", 4,
            "not a decimal number"},
        {"hex where decimal belongs", std::string(Head) + "block-size 0x40\n", 4,
            "not a decimal number"},
        {"float bits too short", std::string(Head) + "sample-rate 0x472c44\n", 4, "not float bits"},
        {"a deferred call with an address", std::string(Head) + "queue 10 3 0 0 4096\n", 4,
            "does not hand addresses"},
        {"an unknown host answer", std::string(Head) + "host tempo 120\n", 4, "not 'tempo'"},
        {"samples outside a process call", std::string(Head) + "connect 0 = 1\nin 0 0x00000000\n",
            5, "right after a process call"},
        {"samples of a pin never connected", block + "in 1 0x00000000 x2\n", 6, "not connected"},
        {"a run of no samples", block + "in 0 0x00000000 x0\n", 6, "a run of 0 samples"},
        {"a run without its x", block + "in 0 0x00000000 2\n", 6, "xCOUNT"},
        {"more samples than frames", block + "in 0 0x00000000 x3\n", 6,
            "more samples than the 2 frames"},
        {"fewer samples than frames", block + "in 0 0x00000000\nclose = 1\n", 5, "has 1 samples"},
        {"a connected pin without samples", block + "close = 1\n", 5,
            "no samples of connected pin 0"},
        {"in and out samples of one pin", block + "in 0 0x00000000 x2\nout 0 0x00000000 x2\n", 7,
            "both in and out"},
        {"again after another request", std::string(Head) + "open\nagain 2\n", 5, "follows one"},
        {"again of nothing", block + "in 0 0x00000000 x2\nagain 0\n", 7, "at least 1"},
        {"a negative offset", std::string(Head) + "process -1 2 at 0\n", 4, "before the buffers"},
        {"a buffer too long to allocate", std::string(Head) + "process 16777215 2 at 0\n", 4,
            "hold at most 16777216 frames"},
        {"process without at", std::string(Head) + "process 0 2 on 0\n", 4, "'at' is missing"},
        {"a call with too few words", std::string(Head) + "open\ncall 3 0 0\n", 5, "takes 5 words"},
        {"a call under a host answer",
            std::string(Head) + "host pin-count 2\ncall 3 0 0 0 0x00000000\n", 5, "not to 'host'"},
    };
    for (const Malformed& test : cases) {
        SCOPED_TRACE(test.what);
        try {
            parse(test.text);
            ADD_FAILURE() << "read without complaint";
        } catch (const modhost::InputError& error) {
            const std::string message = error.what();
            EXPECT_EQ(0u, message.find("test.session:" + std::to_string(test.line) + ": "))
                << message;
            EXPECT_NE(std::string::npos, message.find(test.reason)) << message;
        }
    }
}

TEST(SessionFile, WritesFloatsAsBitsAndTheSameDecimalOnEveryTarget)
{
    const struct {
        uint32_t bits;
        const char* decimal;
    } cases[] = {
        {0x3ba3d70a, "0.00499999989"},
        {0x00000000, "0"},
        {0x80000000, "-0"},
        {0x7f800000, "inf"},
        {0xff800000, "-inf"},
        {0x7fc00000, "nan"},
        {0xffc00001, "-nan"},
        {0x00000001, "1.40129846e-45"},
        {0x7f7fffff, "3.40282347e+38"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(test.decimal, modhost::formatDecimal(test.bits));
        const std::string bits = modhost::formatBits(test.bits);
        EXPECT_EQ(10u, bits.size());
        EXPECT_EQ(test.bits, static_cast<uint32_t>(std::stoul(bits.substr(2), nullptr, 16)));
    }
    EXPECT_EQ("\"a \\\"b\\\" \\\\ \\n\\x01\\x7f\"", modhost::quoteText("a \"b\" \\ \n\x01\x7f"));
}

} // namespace
