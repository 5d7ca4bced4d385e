// modhost info and render as a user runs them, and the errors every
// subcommand gives for bad input: a clear message, a non-zero exit, no crash.
#include "ModhostSupport.h"

#include "support/ExpectedDelayTime.h"
#include "support/TableRow.h"
#include "support/TempoInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using septest::exampleLibrary;
using septest::faultyLibrary;
using septest::modhost;
using septest::ourLibrary;
using septest::readFile;
using septest::standardFloatWavHeader;
using septest::wavHeader;
using septest::writeFile;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

std::string floatWav(const std::vector<float>& samples)
{
    std::string out = wavHeader(3, 32, static_cast<uint32_t>(samples.size() * 4));
    out.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
    return out;
}

TEST(Info, ShowsTextsPinsAndParsedChoices)
{
    const septest::ProgramRun text = modhost({"info", ourLibrary(), "--host-pins", "6"});
    EXPECT_EQ(0, text.exitCode) << text.err;
    EXPECT_NE(std::string::npos, text.out.find("name        Velmor\n")) << text.out;
    EXPECT_NE(std::string::npos, text.out.find("identifier  Velmor Time\n"));
    EXPECT_NE(std::string::npos, text.out.find("host pins   6"));
    EXPECT_NE(std::string::npos, text.out.find("1/4 note=2, 1/8 note=3"));

    const septest::ProgramRun json = modhost({"info", ourLibrary(), "--json"});
    EXPECT_EQ(0, json.exitCode) << json.err;
    EXPECT_NE(std::string::npos,
        json.out.find(
            "{\"index\":2,\"name\":\"dotted\",\"direction\":\"input\",\"dataType\":0,"
            "\"dataTypeName\":\"Enumerated\",\"default\":\"0\",\"list\":\"NO=0,YES=1\","
            "\"choices\":[{\"label\":\"NO\",\"value\":0},{\"label\":\"YES\",\"value\":1}]}"))
        << json.out;
    EXPECT_NE(std::string::npos,
        json.out.find("\"name\":\"delay time\",\"direction\":\"output\",\"dataType\":5,"
                      "\"dataTypeName\":\"Stream\",\"default\":null,\"list\":null"));
}

// Rows of the CSV a render prints, the header first.
struct RenderCase : septest::Row {
    std::vector<std::string> options;
    std::vector<std::string> rows;
};

// The input files the rows name.
class RenderRows : public ::testing::TestWithParam<RenderCase> {
protected:
    static void SetUpTestSuite()
    {
        writeFile("modhost-tempo.txt", "# tempo\n60\n\n120\n");
        writeFile("modhost-tempo.wav", floatWav({60.0f, 120.0f}));
    }
    static void TearDownTestSuite()
    {
        std::remove("modhost-tempo.txt");
        std::remove("modhost-tempo.wav");
    }
};

TEST_P(RenderRows, InputsAndUpdatesLandOnTheirSamples)
{
    const RenderCase& test = GetParam();
    std::vector<std::string> arguments = {"render", ourLibrary()};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    const septest::ProgramRun run = modhost(arguments);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(test.rows, lines(run.out)) << run.out;
}

// 120 BPM: half note 0.01, eighth note 0.0025; 60 BPM half note 0.02;
// 90 BPM half note 1/75.
const RenderCase renderCases[] = {
    {"DefaultTempoAndALabelAtSample1",
        {"--frames", "4", "--block", "2", "--at", "1:quantize=1/8 note"},
        {"sample,delay time", "0,0.00999999978", "1,0.00249999994", "2,0.00249999994",
            "3,0.00249999994"}},
    {"SameUpdateByValueInOneBlock", {"--frames", "4", "--at", "1:quantize=3"},
        {"sample,delay time", "0,0.00999999978", "1,0.00249999994", "2,0.00249999994",
            "3,0.00249999994"}},
    {"UpdateExactlyOnABlockBoundary",
        {"--frames", "4", "--block", "2", "--at", "2:quantize=3:steady", "--start", "1000"},
        {"sample,delay time", "1000,0.00999999978", "1001,0.00999999978", "1002,0.00249999994",
            "1003,0.00249999994"}},
    {"Ramp", {"--frames", "3", "--set", "BPM=ramp:60:120"},
        {"sample,delay time", "0,0.0199999996", "1,0.0133333337", "2,0.00999999978"}},
    {"TextFileItsLastValueHeld", {"--frames", "3", "--set", "BPM=file:modhost-tempo.txt"},
        {"sample,delay time", "0,0.0199999996", "1,0.00999999978", "2,0.00999999978"}},
    {"FloatWAVFile", {"--frames", "2", "--set", "BPM=file:modhost-tempo.wav"},
        {"sample,delay time", "0,0.0199999996", "1,0.00999999978"}},
    {"ListPinSetByLabel", {"--frames", "1", "--set", "BPM=120", "--set", "quantize=1 note"},
        {"sample,delay time", "0,0.0199999996"}},
    // The stream families, at a quarter of the rate: 120 BPM, 180 and 60.
    {"Sine", {"--frames", "5", "--set", "BPM=sine:11025:60:120"},
        {"sample,delay time", "0,0.00999999978", "1,0.00666666683", "2,0.00999999978",
            "3,0.0199999996", "4,0.00999999978"}},
    {"Square", {"--frames", "4", "--set", "BPM=square:11025:60:120"},
        {"sample,delay time", "0,0.00666666683", "1,0.00666666683", "2,0.0199999996",
            "3,0.0199999996"}},
    {"Pulse", {"--frames", "5", "--set", "BPM=pulse:11025:60:120"},
        {"sample,delay time", "0,0.00666666683", "1,0.00999999978", "2,0.00999999978",
            "3,0.00999999978", "4,0.00666666683"}},
    // The same bits on every target and at every rate: a seed names the noise.
    {"Noise", {"--frames", "3", "--set", "BPM=noise:60:120:7", "--rate", "48000"},
        {"sample,delay time", "0,0.0116093168", "1,0.0106372265", "2,0.0143133244"}},
    // Its low 16 bits are no note length.
    {"ListValueNoneOfTheChoicesSentWhole",
        {"--frames", "4", "--at", "2:quantize=4294967295", "--at", "3:dotted=0x1"},
        {"sample,delay time", "0,0.00999999978", "1,0.00999999978", "2,0.00499999989",
            "3,0.00749999983"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderRows, ::testing::ValuesIn(renderCases), septest::RowName());

// A Boolean pin takes on and off; a data event lands on its frame with both
// its words (the burst's level is its 32-bit word in thousandths).
TEST(Render, BooleansTakeOnAndOffAndDataEventsLandOnTheirFrames)
{
    const septest::ProgramRun gain = modhost({"render", exampleLibrary("gain"), "--frames", "3",
        "--set", "in=0.5", "--at", "1:mute=on", "--at", "2:mute=off"});
    EXPECT_EQ(0, gain.exitCode) << gain.err;
    EXPECT_EQ((std::vector<std::string>{"sample,out", "0,0.5", "1,0", "2,0.5"}), lines(gain.out));

    const septest::ProgramRun burst = modhost({"render", exampleLibrary("burst"), "--frames", "4",
        "--at", "1:data:250", "--at", "3:data:-500:70000"});
    EXPECT_EQ(0, burst.exitCode) << burst.err;
    EXPECT_EQ((std::vector<std::string>{"sample,out", "0,0", "1,0.25", "2,0.25", "3,-0.5"}),
        lines(burst.out));
    EXPECT_EQ((std::vector<std::string>{"modhost: warning: --at 3:data:-500:70000: 70000 does not "
                                        "fit 16 bits; the module gets its low 16 bits, 4464"}),
        lines(burst.err));
}

TEST(Render, WritesFloatWavThatReadsBackExactly)
{
    const std::string path = "modhost-render-test.wav";
    const septest::ProgramRun run = modhost({"render", ourLibrary(), "--frames", "3", "--set",
        "BPM=ramp:60:120", "--out", "delay time=" + path});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", run.out);
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string bytes = contents.str();
    ASSERT_EQ(58u + 12u, bytes.size());
    EXPECT_EQ(standardFloatWavHeader(3, 44100), bytes.substr(0, 58));
    float samples[3];
    std::memcpy(samples, bytes.data() + 58, sizeof samples);
    EXPECT_EQ(septest::bitsOf(0.02f), septest::bitsOf(samples[0]));
    EXPECT_EQ(septest::bitsOf(septest::expectedDelayTime(90.0f, septest::Tempo::HalfNote, 0)),
        septest::bitsOf(samples[1]));
    EXPECT_EQ(septest::bitsOf(0.01f), septest::bitsOf(samples[2]));
    std::remove(path.c_str());
}

// The outputs go to their file as they are rendered: a render four times as
// long as the memory limit (in bytes of output) stays under it.
TEST(Render, LongRenderStreamsToItsFileInFlatMemory)
{
    const std::string path = "modhost-long-render.wav";
    const uint32_t frames = 1u << 24; // 64 MiB of samples
    const septest::ProgramRun run = modhost({"render", ourLibrary(), "--frames",
        std::to_string(frames), "--out", "delay time=" + path});
    EXPECT_EQ(0, run.exitCode) << run.err;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(
        58 + 4 * static_cast<std::streamoff>(frames), static_cast<std::streamoff>(file.tellg()));
    file.close();
    std::remove(path.c_str());
    if (run.peakKiB < 0)
        GTEST_SKIP() << "the system does not tell a program's peak memory";
    // The kernel counts the pages a child was forked with in its peak, even
    // after exec: under a wrapper such as valgrind that is the wrapper's.
    if (std::getenv("SEP_TEST_WRAPPER") != nullptr)
        GTEST_SKIP() << "run under " << std::getenv("SEP_TEST_WRAPPER")
                     << ", whose pages modhost's peak would include";
    EXPECT_LT(run.peakKiB, 16 * 1024) << "KiB resident at the peak";
}

TEST(Render, TraceStampsEveryHostCallback)
{
    const septest::ProgramRun run = modhost({"render", ourLibrary(), "--frames", "8", "--block",
        "4", "--at", "1:dotted=YES", "--trace"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    const std::vector<std::string> expected = {
        "open               asks the host's sample time",
        "open               asks the host's pin count",
        "samples 0..4       status of pin 3 \"delay time\": OneShot (1) at sample 1",
        "samples 4..8       sleep request",
    };
    EXPECT_EQ(expected, lines(run.err));
}

// A host may update every pin it counts, the ones past the described pins
// included, with any value; a list value that is none of the choices is sent
// with a warning.
struct TraceCase : septest::Row {
    std::vector<std::string> options;
    std::vector<std::string> errLines;
};

class RenderAt : public ::testing::TestWithParam<TraceCase> { };

TEST_P(RenderAt, ReachesEveryCountedPinWithAnyValue)
{
    const TraceCase& test = GetParam();
    std::vector<std::string> arguments = {
        "render", ourLibrary(), "--frames", "4", "--block", "4", "--trace"};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    const septest::ProgramRun run = modhost(arguments);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(test.errLines, lines(run.err));
}

const TraceCase traceCases[] = {
    // Our framework makes it a copy of the output, and the inputs decide.
    {"PinPastTheDescribedOnes", {"--host-pins", "6", "--at", "1:5=7:streaming"},
        {"open               asks the host's sample time",
            "open               asks the host's pin count",
            "samples 0..4       status of pin 3 \"delay time\": Steady (0) at sample 1"}},
    {"ListValueNoneOfTheChoices", {"--at", "1:quantize=9"},
        {"modhost: warning: --at 1:quantize=9: 9 is none of the values of list pin "
         "\"quantize\"; it is sent as it is",
            "open               asks the host's sample time",
            "open               asks the host's pin count",
            "samples 0..4       status of pin 3 \"delay time\": OneShot (1) at sample 1"}},
    // --set warns as --at does.
    {"ListValueNoneOfTheChoicesSet", {"--set", "dotted=2"},
        {"modhost: warning: --set dotted=2: 2 is none of the values of list pin \"dotted\"; it "
         "is sent as it is",
            "open               asks the host's sample time",
            "open               asks the host's pin count",
            "samples 0..4       status of pin 3 \"delay time\": Steady (0) at sample 0",
            "samples 0..4       sleep request"}},
    // Which needs no warning.
    {"ChoiceGivenByItsValue", {"--at", "1:quantize=6"},
        {"open               asks the host's sample time",
            "open               asks the host's pin count",
            "samples 0..4       status of pin 3 \"delay time\": OneShot (1) at sample 1"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderAt, ::testing::ValuesIn(traceCases), septest::RowName());

struct ErrorCase : septest::Row {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message; // a part of standard error
    std::string absent = {}; // when given, never a part of standard error
};

// The input files the rows name, and the first 5000 bytes of a library: its
// headers promise what is missing.
const char Truncated[] = "modhost-truncated.sep";

class BadCommandLine : public ::testing::TestWithParam<ErrorCase> {
protected:
    static void SetUpTestSuite()
    {
        writeFile("modhost-bad.txt", "120\nfast\n");
        writeFile("modhost-pcm.wav", wavHeader(1, 16, 2) + std::string(2, '\0'));
        writeFile("modhost-empty.txt", "\n");
        writeFile("modhost-binary.txt", "120\n\x01\xff\n");
        writeFile(Truncated, readFile(ourLibrary()).substr(0, 5000));
    }
    static void TearDownTestSuite()
    {
        std::remove("modhost-bad.txt");
        std::remove("modhost-pcm.wav");
        std::remove("modhost-empty.txt");
        std::remove("modhost-binary.txt");
        std::remove(Truncated);
        std::remove("modhost-at.csv");
    }
};

TEST_P(BadCommandLine, GivesAClearErrorAndNoCrash)
{
    const ErrorCase& test = GetParam();
    const septest::ProgramRun run = modhost(test.arguments);
    EXPECT_EQ(test.exitCode, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(test.message)) << run.err;
    if (!test.absent.empty()) {
        EXPECT_EQ(std::string::npos, run.err.find(test.absent)) << run.err;
    }
    EXPECT_EQ("", run.out);
}

const std::string truncated = Truncated;
const std::string crashAtLoad = faultyLibrary("crash-at-load");
const std::string lib = ourLibrary();
const ErrorCase errorCases[] = {
    {"NoCommand", {}, 64, "usage: modhost"},
    {"UnknownCommand", {"frobnicate"}, 64, "unknown command 'frobnicate'"},
    {"InfoWithoutALibrary", {"info"}, 64, "info needs a library"},
    {"MissingLibrary", {"info", "no/such/Module.sep"}, 66, "cannot load no/such/Module.sep"},
    {"LibraryWithoutMain", {"info", faultyLibrary("no-main")}, 66,
        "exports no function named main"},
    {"RenderOfALibraryWithoutMain", {"render", faultyLibrary("no-main")}, 66,
        "exports no function named main"},
#if !defined(_WIN32) // a PE module library without its entry does not link
    {"ModuleWithoutItsEntry", {"info", faultyLibrary("missing-entry")}, 66,
        "exports no function named main (is `SEP_MODULE_ENTRY(YourModule)` missing?)"},
    {"ValidateOfAModuleWithoutItsEntry", {"validate", faultyLibrary("missing-entry")}, 66,
        "exports no function named main (is `SEP_MODULE_ENTRY(YourModule)` missing?)"},
#endif
    {"ValidateOfAMissingLibrary", {"validate", "no/such/Module.sep"}, 66, "cannot load"},
    {"UnknownOption", {"info", lib, "--colour"}, 64, "unknown option --colour"},
    {"UnknownPin", {"render", lib, "--set", "tempo=120"}, 64, "no pin named \"tempo\""},
    {"UnknownLabel", {"render", lib, "--set", "quantize=1/7 note"}, 64,
        "\"1/7 note\" is not a value of pin \"quantize\"; its labels are \"1 note\""},
    {"UnknownLabelAtATime", {"render", lib, "--at", "5:dotted=MAYBE"}, 64,
        "is not a value of pin \"dotted\""},
    {"MalformedAt", {"render", lib, "--at", "quantize=3"}, 64, "the form is T:PIN=VALUE"},
    {"IndexTheHostDoesNotCount", {"render", lib, "--host-pins", "6", "--at", "1:6=1"}, 64,
        "no pin named \"6\"; the module's pins are \"BPM\", \"quantize\", \"dotted\", \"delay "
        "time\", and the "
        "host counts pins up to 5"},
    {"ValueWiderThan32Bits", {"render", lib, "--at", "1:quantize=4294967296"}, 64,
        "'4294967296' is not a 32-bit value"},
    {"ValueBelow32Bits", {"render", lib, "--at", "1:dotted=-2147483649"}, 64,
        "'-2147483649' is not a 32-bit value"},
    {"OutputSetAsInput", {"render", lib, "--set", "delay time=1"}, 64, "is an output"},
    {"InputWrittenOut", {"render", lib, "--out", "BPM=x.csv"}, 64, "is not an output stream"},
    {"BadNumber", {"render", lib, "--set", "BPM=fast"}, 64, "'fast' is not a number"},
    {"SineWithoutAmplitude", {"render", lib, "--set", "BPM=sine:440"}, 64,
        "--set BPM: a sine is sine:FREQ:AMP[:OFFSET]"},
    {"SquareWithAWordTooMany", {"render", lib, "--set", "BPM=square:440:1:0:9"}, 64,
        "--set BPM: a square is square:FREQ:AMP[:OFFSET]"},
    {"NegativeFrequency", {"render", lib, "--set", "BPM=pulse:-2:1"}, 64,
        "--set BPM: FREQ -2 Hz is below 0"},
    {"InfiniteAmplitude", {"render", lib, "--set", "BPM=sine:440:inf"}, 64,
        "--set BPM (AMP): 'inf' is not a finite number"},
    {"NoiseWithABadSeed", {"render", lib, "--set", "BPM=noise:1:0:-1"}, 64,
        "--set BPM (SEED): '-1' is not an unsigned 32-bit integer"},
    {"DataEventWithoutAWord", {"render", lib, "--at", "1:data:"}, 64,
        "--at 1:data:: '' is not a 32-bit value"},
    {"DataEventWithThreeWords", {"render", lib, "--at", "1:data:1:2:3"}, 64,
        "a data event is T:data:WORD[:WORD16]"},
    {"DataEventPastTheEnd", {"render", lib, "--frames", "4", "--at", "4:data:1"}, 64,
        "sample 4 is past the end of the render (4 frames)"},
    {"BooleanThatIsNeitherOnNorOff", {"render", exampleLibrary("gain"), "--set", "mute=yes"}, 64,
        "'yes' is not a value of Boolean pin \"mute\": on, off or a 32-bit value"},
    {"NegativeFrames", {"render", lib, "--frames", "-1"}, 64,
        "--frames: '-1' is not a whole number from 0"},
    {"ZeroBlock", {"render", lib, "--block", "0"}, 64,
        "--block: '0' is not a whole number from 1 to"},
    {"MissingInputFile", {"render", lib, "--set", "BPM=file:no-such-file.txt"}, 66,
        "no-such-file.txt: cannot be read: No such file or directory"},
    {"DirectoryAsInputFile", {"render", lib, "--set", "BPM=file:."}, 66,
        ".: cannot be read: it is a directory"},
    {"BinaryInputFile", {"render", lib, "--set", "BPM=file:modhost-binary.txt"}, 66,
        "modhost-binary.txt:2: '\\x01\\xff' is not a number"},
    {"LineThatIsNoNumber", {"render", lib, "--set", "BPM=file:modhost-bad.txt"}, 66,
        "modhost-bad.txt:2: 'fast' is not a number"},
    {"FileWithoutSamples", {"render", lib, "--set", "BPM=file:modhost-empty.txt"}, 66,
        "holds no samples"},
    {"16BitWAVFile", {"render", lib, "--set", "BPM=file:modhost-pcm.wav"}, 66,
        "a mono 32-bit float WAV file is needed"},
    {"ModuleThatCrashes", {"render", faultyLibrary("crash-on-empty-block"), "--frames", "0"}, 70,
        "modhost: the module crashed in process of samples 0..0: "},
    {"ModuleThatHangs",
        {"render", faultyLibrary("hang-on-empty-block"), "--frames", "0", "--timeout", "1"}, 70,
        "modhost: the module did not return from process of samples 0..0 within 1 s"},
    // A library that cannot be loaded, however it fails.
    {"InfoOfATruncatedLibrary", {"info", truncated}, 66, "cannot load modhost-truncated.sep: "},
    {"RenderOfATruncatedLibrary", {"render", truncated}, 66, "cannot load modhost-truncated.sep: "},
    {"ValidateOfATruncatedLibrary", {"validate", truncated}, 66,
        "cannot load modhost-truncated.sep: "},
    {"InfoOfALibraryFaultingAtLoad", {"info", crashAtLoad}, 66,
        "cannot load " + crashAtLoad + ": "},
    {"RenderOfALibraryFaultingAtLoad", {"render", crashAtLoad}, 66,
        "cannot load " + crashAtLoad + ": "},
    {"ValidateOfALibraryFaultingAtLoad", {"validate", crashAtLoad}, 66,
        "cannot load " + crashAtLoad + ": "},
    // Numbers that no render can use.
    {"RateThatIsNotANumber", {"render", lib, "--rate", "nan"}, 64,
        "--rate: 'nan' is not a finite number"},
    {"InfiniteRate", {"render", lib, "--rate", "inf"}, 64, "--rate: 'inf' is not a finite number"},
    {"ZeroRate", {"render", lib, "--rate", "0"}, 64,
        "0 Hz is not a sample rate from 1 to 10000000 Hz"},
    {"NegativeRate", {"render", lib, "--rate", "-44100"}, 64, "-44100 Hz is not a sample rate"},
    {"HugeBlock", {"render", lib, "--block", "2000000"}, 64,
        "--block: '2000000' is not a whole number from 1 to 1048576"},
    {"BlockInHex", {"render", lib, "--block", "0x10"}, 64, "--block: '0x10' is not a whole number"},
    {"FramesWithASpace", {"render", lib, "--frames", " 5"}, 64,
        "--frames: ' 5' is not a whole number"},
    {"ZeroTimeout", {"validate", lib, "--timeout", "0"}, 64,
        "--timeout: '0' is not a whole number from 1"},
    {"ZeroTimeoutForRender", {"render", lib, "--timeout", "0"}, 64,
        "--timeout: '0' is not a whole number from 1"},
    {"ZeroTimeoutForInfo", {"info", lib, "--timeout", "0"}, 64,
        "--timeout: '0' is not a whole number from 1"},
    // Updates that could not take effect.
    {"UpdatePastTheEnd", {"render", lib, "--frames", "100", "--at", "100:quantize=3"}, 64,
        "sample 100 is past the end of the render (100 frames)"},
    {"UpdateOfAnOutputPin", {"render", lib, "--at", "0:delay time=3"}, 64,
        "pin \"delay time\" is an output"},
    // Words nobody asked for, and empty values.
    {"ExtraWord", {"info", lib, "extra"}, 64, "info takes one library"},
    {"ExtraWordForRender", {"render", lib, "extra"}, 64, "render takes one library"},
    {"ExtraWordForTheList", {"validate", "--list", lib}, 64, "--list takes no library"},
    {"EmptyJUnitPath", {"validate", lib, "--junit", ""}, 64,
        "--junit needs a value, not an empty one"},
    {"EmptyJSONPath", {"validate", lib, "--json="}, 64, "--json needs a value, not an empty one"},
    {"EmptyOutputPath", {"render", lib, "--out", ""}, 64, "--out needs a value, not an empty one"},
    {"EmptySet", {"render", lib, "--set="}, 64, "--set needs a value, not an empty one"},
    {"OptionsEndAt", {"info", "--", "--json"}, 66, "cannot load --json"},
    {"HelpForNoSuchCommand", {"help", "frobnicate"}, 64, "no command named 'frobnicate'"},
    {"WordsAfterVersion", {"--version", "now"}, 64, "--version takes no words after it"},
    {"BadExpression", {"validate", lib, "--only", "("}, 64, "not a regular expression"},
    {"ExpressionMatchingNoCheck", {"validate", lib, "--only", "^nothing$"}, 64, "matches no check"},
    {"BadSeed", {"validate", lib, "--seed", "-3"}, 64, "--seed: '-3' is not an unsigned"},
    {"ValueMissing", {"validate", lib, "--seed"}, 64, "--seed needs a value"},
    // Messages that name what was wrong: the status word, a stream pin's
    // value, the word too many; the path of a library said once.
    {"UnknownStatus", {"render", lib, "--at", "3:quantize=3:loud"}, 64,
        "--at 3:quantize=3:loud: \"loud\" is not a status; a status is steady, oneshot, "
        "streaming or an integer"},
    {"SampleOfAStreamPinAtATime", {"render", lib, "--at", "1000:BPM=0.5:streaming"}, 64,
        "--at 1000:BPM=0.5:streaming: --at on stream pin \"BPM\" sets only its status; its "
        "samples come from --set BPM=VALUE, BPM=ramp:FROM:TO, BPM=sine:FREQ:AMP (or square, "
        "pulse, noise) or BPM=file:PATH"},
    {"ValueOfAStreamPinAtATime",
        {"render", lib, "--at", "3:BPM=5", "--out", "delay time=modhost-at.csv"}, 0,
        "modhost: warning: --at 3:BPM=5: the value 5 is not used: --at on stream pin \"BPM\" "
        "sets only its status"},
    {"ExtraWordNamed", {"render", lib, "--frames", "10", "extra"}, 64,
        "render takes one library; \"extra\" was not expected"},
    {"MissingLibraryNamedOnce", {"render", "no/such/Module.sep"}, 66,
        "cannot load no/such/Module.sep: ", "no/such/Module.sep: no/such/Module.sep"},
    // An output that cannot be created fails before the first check or the
    // first sample: nothing reaches standard output.
    {"JUnitFileThatCannotBeCreated", {"validate", lib, "--junit", "no/such/dir/x.xml"}, 74,
        "no/such/dir/x.xml: cannot be written"},
    {"JSONFileThatCannotBeCreated", {"validate", lib, "--json=no/such/dir/x.json"}, 74,
        "no/such/dir/x.json: cannot be written"},
    {"OutFileThatCannotBeCreated", {"render", lib, "--out", "delay time=no/such/dir/x.csv"}, 74,
        "no/such/dir/x.csv: cannot be written"},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLine, ::testing::ValuesIn(errorCases), septest::RowName());

// A report file that cannot be created ends validate before the first
// check, and leaves no empty report of the other kind behind.
TEST(Validate, AReportFileThatCannotBeCreatedLeavesNoOtherBehind)
{
    std::remove("modhost-left.json");
    const septest::ProgramRun run =
        modhost({"validate", ourLibrary(), "--json=modhost-left.json", "--junit", "no/such/x.xml"});
    EXPECT_EQ(74, run.exitCode) << run.err;
    EXPECT_FALSE(std::ifstream("modhost-left.json").good());
    std::remove("modhost-left.json");
}

// The hint is for libraries built on the framework: any other library without
// main is told only that.
TEST(BadCommandLine, ALibraryNotBuiltOnTheFrameworkGetsNoEntryHint)
{
    const septest::ProgramRun run = modhost({"info", faultyLibrary("no-main")});
    EXPECT_EQ(66, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("exports no function named main")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("SEP_MODULE_ENTRY")) << run.err;
}

// Every help text lists every exit code; "help COMMAND" is "COMMAND --help".
TEST(CommandLine, EveryHelpListsEveryExitCode)
{
    const char* const codes[] = {
        "\n  0   ", "\n  1   ", "\n  2   ", "\n  64  ", "\n  66  ", "\n  70  ", "\n  74  "};
    std::vector<std::pair<std::string, septest::ProgramRun>> helps = {
        {"--help", modhost({"--help"})}, {"help", modhost({"help"})}};
    for (const char* command : {"info", "render", "validate"}) {
        const septest::ProgramRun own = modhost({command, "--help"});
        EXPECT_EQ(0u, own.out.find(std::string("usage: modhost ") + command)) << own.out;
        const septest::ProgramRun asked = modhost({"help", command});
        EXPECT_EQ(own.out, asked.out);
        helps.emplace_back(command, own);
    }
    EXPECT_NE(std::string::npos, helps[0].second.out.find("validate LIB"));
    for (const auto& help : helps) {
        SCOPED_TRACE(help.first);
        EXPECT_EQ(0, help.second.exitCode);
        for (const char* code : codes)
            EXPECT_NE(std::string::npos, help.second.out.find(code)) << "exit code" << code << "\n"
                                                                     << help.second.out;
    }
    EXPECT_NE(std::string::npos, helps[3].second.out.find("sets the pin's status only"))
        << "render --help";
}

// A help that points at a document names it as the SDK installs it
// (share/doc/sep/...); sdk_out_of_tree checks that every such file is there.
TEST(CommandLine, EveryHelpThatPointsAtADocumentNamesItsInstalledPath)
{
    std::vector<std::pair<std::string, std::string>> helps = {{"--help", modhost({"--help"}).out}};
    for (const char* command : {"info", "render", "validate", "record", "replay", "lv2"})
        helps.emplace_back(command, modhost({command, "--help"}).out);
    size_t pointing = 0;
    for (const auto& help : helps) {
        SCOPED_TRACE(help.first);
        const std::string& text = help.second;
        const bool points = text.find("README") != std::string::npos ||
            text.find("manual") != std::string::npos || text.find("guide") != std::string::npos;
        if (!points)
            continue;
        ++pointing;
        EXPECT_NE(std::string::npos, text.find("share/doc/sep/")) << text;
    }
    EXPECT_LE(3u, pointing) << "--help, record and replay point at the manual";
}

// The exit codes' table has one source: the help prints it, wrapped, and
// modhost's README quotes it row for row (command names in backticks there).
TEST(CommandLine, TheReadmeQuotesTheHelpsExitCodes)
{
    using Rows = std::vector<std::pair<std::string, std::string>>;
    const septest::ProgramRun help = modhost({"--help"});
    ASSERT_EQ(0, help.exitCode);
    const size_t table = help.out.find("Exit codes:\n");
    ASSERT_NE(std::string::npos, table) << help.out;
    Rows printed;
    for (const std::string& line : lines(help.out.substr(table + 12))) {
        const size_t afterCode = line.find(' ', 2);
        if (line.compare(0, 6, "      ") == 0 && !printed.empty())
            printed.back().second += " " + line.substr(6);
        else if (line.compare(0, 2, "  ") == 0 && afterCode != std::string::npos)
            printed.emplace_back(
                line.substr(2, afterCode - 2), line.substr(line.find_first_not_of(' ', afterCode)));
    }

    Rows quoted;
    const std::vector<std::string> readme = lines(readFile(SEP_MODHOST_README));
    auto row = std::find(readme.begin(), readme.end(), "| exit code | meaning |");
    ASSERT_NE(readme.end(), row) << SEP_MODHOST_README;
    for (row += 2; row != readme.end() && row->compare(0, 2, "| ") == 0; ++row) {
        std::string meaning = row->substr(row->find(" | ") + 3);
        meaning = meaning.substr(0, meaning.size() - 2);
        meaning.erase(std::remove(meaning.begin(), meaning.end(), '`'), meaning.end());
        quoted.emplace_back(row->substr(2, row->find(' ', 2) - 2), meaning);
    }
    EXPECT_EQ(8u, printed.size()) << help.out;
    EXPECT_EQ(printed, quoted);
}

// Numbers are read in decimal only: "010" frames are ten, not eight; and
// "--" lets a value start with '-'.
TEST(Render, NumbersAreDecimal)
{
    const septest::ProgramRun run = modhost({"render", "--frames", "010", "--", ourLibrary()});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(11u, lines(run.out).size()) << run.out;
}

} // namespace
