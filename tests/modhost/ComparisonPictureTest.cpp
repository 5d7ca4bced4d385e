// The picture a failing comparison keeps beside its session: the session as
// what should come back, what the module gave over it, and the first frame
// where they part, found in the outputs or else in the calls.
#include "session/RunPlot.h"

#include <gtest/gtest.h>

#include <sep/abi/HostCallback.h>

#include <sstream>

namespace {

using modhost::Observed;
using modhost::RecordedSession;

// Eight frames in two blocks of four from the host's sample time 1000: an
// input stream (pin 0) and an output stream (pin 1) that should give 1 and
// report its status at sample 1002.
RecordedSession eightFrames()
{
    std::istringstream in("modhost-session 1\n"
                          "create\n"
                          "describe-pin 0 = 1 0 5 \"in\"\n"
                          "describe-pin 1 = 1 1 5 \"out\"\n"
                          "host sample-time 1000\n"
                          "open\n"
                          "connect 0 = 1\n"
                          "connect 1 = 1\n"
                          "queue 1002 0 1 3 0\n"
                          "process 0 4 at 1000\n"
                          "in 0 0x40000000 x4\n"
                          "out 1 0x3f800000 x4\n"
                          "call 0 1 1 1002 0x00000000\n"
                          "process 0 4 at 1004\n"
                          "in 0 0x40000000 x4\n"
                          "out 1 0x3f800000 x4\n"
                          "close = 1\n");
    return modhost::parseSession(in, "test.session");
}

modhost::ModuleFacts facts()
{
    modhost::ModuleFacts facts;
    facts.pins.resize(2);
    for (int32_t pin = 0; pin < 2; ++pin) {
        facts.pins[pin].index = pin;
        facts.pins[pin].direction = pin == 0 ? sep::PinInput : sep::PinOutput;
        facts.pins[pin].dataType = static_cast<int32_t>(sep::Stream);
        facts.pins[pin].name = pin == 0 ? "in" : "out";
    }
    return facts;
}

modhost::StampedCall status(uint32_t sample, uint32_t blockStart)
{
    return {{sep::HostReportStatus, 1, 1, static_cast<intptr_t>(sample), 0.0f, 0}, true, blockStart,
        blockStart + 4, "process"};
}

// The frame the difference is marked at.
std::string markedFrame(const std::string& svg)
{
    const std::string start = "<g class=\"difference\" data-frame=\"";
    const size_t at = svg.find(start);
    return at == std::string::npos
        ? std::string()
        : svg.substr(at + start.size(), svg.find('"', at + start.size()) - at - start.size());
}

struct Case {
    const char* name;
    std::vector<float> outputs;
    std::vector<modhost::StampedCall> calls;
    const char* frame;
};

class ComparisonPicture : public ::testing::TestWithParam<Case> { };

TEST_P(ComparisonPicture, MarksTheFirstFrameWhereTheRunsPart)
{
    Observed seen;
    seen.outputs = {GetParam().outputs};
    seen.calls = GetParam().calls;
    const std::string svg = modhost::comparisonPicture(
        {"a module", {"validate"}}, eightFrames(), facts(), seen, "the difference in words");
    EXPECT_EQ(GetParam().frame, markedFrame(svg)) << svg;
    EXPECT_NE(std::string::npos, svg.find(">expected:</text>"));
    EXPECT_NE(std::string::npos, svg.find(">what the module gave:</text>"));
    EXPECT_NE(std::string::npos, svg.find("the difference in words"));
    // Both runs draw the input and the output, the events at their frame.
    EXPECT_NE(std::string::npos, svg.find("<g class=\"stream\" data-run=\"1\""));
    EXPECT_NE(std::string::npos, svg.find(">in=3 OneShot (1) at frame 2</title>")) << svg;
}

const std::vector<float> Ones(8, 1.0f);

const Case Cases[] = {
    {"AnOutputSample", {1, 1, 1, 1, 1, 0.5f, 1, 1}, {status(1002, 1000)}, "5"},
    {"TheFirstOutputSample", {0, 1, 1, 1, 1, 0.5f, 1, 1}, {status(1002, 1000)}, "0"},
    {"ACallsArguments", Ones, {status(1003, 1000)}, "0"},
    {"ACallInALaterBlock", Ones, {status(1002, 1000), status(1006, 1004)}, "4"},
    {"AMissingCall", Ones, {}, "0"},
};

INSTANTIATE_TEST_SUITE_P(Partings, ComparisonPicture, ::testing::ValuesIn(Cases),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
