// modhost info and render as a user runs them, and the errors every
// subcommand gives for bad input: a clear message, a non-zero exit, no crash.
#include "ModhostSupport.h"

#include "support/ExpectedDelayTime.h"
#include "support/TempoInstance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using septest::faultyLibrary;
using septest::modhost;
using septest::ourLibrary;
using septest::readFile;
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

std::string wavHeader(uint16_t format, uint16_t bits, uint32_t dataBytes)
{
    std::string out = "RIFF";
    auto put32 = [&](uint32_t v) {
        for (int s = 0; s < 32; s += 8)
            out += static_cast<char>((v >> s) & 0xFF);
    };
    auto put16 = [&](uint16_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    };
    put32(36 + dataBytes);
    out += "WAVEfmt ";
    put32(16);
    put16(format);
    put16(1);
    put32(44100);
    put32(44100 * bits / 8);
    put16(static_cast<uint16_t>(bits / 8));
    put16(bits);
    out += "data";
    put32(dataBytes);
    return out;
}

// The header a standard IEEE-float WAV file of `frames` mono frames starts
// with: an 18-byte format chunk and a fact chunk holding the frame count.
std::string standardFloatWavHeader(uint32_t frames, uint32_t rate)
{
    std::string out = "RIFF";
    auto put32 = [&](uint32_t v) {
        for (int s = 0; s < 32; s += 8)
            out += static_cast<char>((v >> s) & 0xFF);
    };
    auto put16 = [&](uint16_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    };
    put32(50 + frames * 4);
    out += "WAVEfmt ";
    put32(18);
    put16(3);
    put16(1);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(32);
    put16(0);
    out += "fact";
    put32(4);
    put32(frames);
    out += "data";
    put32(frames * 4);
    return out;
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
struct RenderCase {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> rows;
};

TEST(Render, InputsAndUpdatesLandOnTheirSamples)
{
    writeFile("modhost-tempo.txt", "# tempo\n60\n\n120\n");
    writeFile("modhost-tempo.wav", floatWav({60.0f, 120.0f}));
    // 120 BPM: half note 0.01, eighth note 0.0025; 60 BPM half note 0.02;
    // 90 BPM half note 1/75.
    const RenderCase cases[] = {
        {"default tempo and a label at sample 1",
            {"--frames", "4", "--block", "2", "--at", "1:quantize=1/8 note"},
            {"sample,delay time", "0,0.00999999978", "1,0.00249999994", "2,0.00249999994",
                "3,0.00249999994"}},
        {"the same update by value, in one block", {"--frames", "4", "--at", "1:quantize=3"},
            {"sample,delay time", "0,0.00999999978", "1,0.00249999994", "2,0.00249999994",
                "3,0.00249999994"}},
        {"an update exactly on a block boundary",
            {"--frames", "4", "--block", "2", "--at", "2:quantize=3:steady", "--start", "1000"},
            {"sample,delay time", "1000,0.00999999978", "1001,0.00999999978", "1002,0.00249999994",
                "1003,0.00249999994"}},
        {"a ramp", {"--frames", "3", "--set", "BPM=ramp:60:120"},
            {"sample,delay time", "0,0.0199999996", "1,0.0133333337", "2,0.00999999978"}},
        {"a text file, its last value held",
            {"--frames", "3", "--set", "BPM=file:modhost-tempo.txt"},
            {"sample,delay time", "0,0.0199999996", "1,0.00999999978", "2,0.00999999978"}},
        {"a float WAV file", {"--frames", "2", "--set", "BPM=file:modhost-tempo.wav"},
            {"sample,delay time", "0,0.0199999996", "1,0.00999999978"}},
        {"a list pin set by label",
            {"--frames", "1", "--set", "BPM=120", "--set", "quantize=1 note"},
            {"sample,delay time", "0,0.0199999996"}},
        {"a list value none of the choices, sent whole: its low 16 bits are no note length",
            {"--frames", "4", "--at", "2:quantize=4294967295", "--at", "3:dotted=0x1"},
            {"sample,delay time", "0,0.00999999978", "1,0.00999999978", "2,0.00499999989",
                "3,0.00749999983"}},
    };
    for (const RenderCase& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<std::string> arguments = {"render", ourLibrary()};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        const septest::ProgramRun run = modhost(arguments);
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(test.rows, lines(run.out)) << run.out;
    }
    std::remove("modhost-tempo.txt");
    std::remove("modhost-tempo.wav");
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
TEST(Render, AtReachesEveryCountedPinWithAnyValue)
{
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> errLines;
    };
    const Case cases[] = {
        {"a pin past the described ones: our framework makes it a copy of the output, and the "
         "inputs decide",
            {"--host-pins", "6", "--at", "1:5=7:streaming"},
            {"open               asks the host's sample time",
                "open               asks the host's pin count",
                "samples 0..4       status of pin 3 \"delay time\": Steady (0) at sample 1"}},
        {"a list value none of the choices", {"--at", "1:quantize=9"},
            {"modhost: warning: --at 1:quantize=9: 9 is none of the values of list pin "
             "\"quantize\"; it is sent as it is",
                "open               asks the host's sample time",
                "open               asks the host's pin count",
                "samples 0..4       status of pin 3 \"delay time\": OneShot (1) at sample 1"}},
        {"a choice given by its value, which needs no warning", {"--at", "1:quantize=6"},
            {"open               asks the host's sample time",
                "open               asks the host's pin count",
                "samples 0..4       status of pin 3 \"delay time\": OneShot (1) at sample 1"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<std::string> arguments = {
            "render", ourLibrary(), "--frames", "4", "--block", "4", "--trace"};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        const septest::ProgramRun run = modhost(arguments);
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(test.errLines, lines(run.err));
    }
}

struct ErrorCase {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    std::string message; // a part of standard error
};

TEST(CommandLine, BadInputGivesAClearErrorAndNoCrash)
{
    writeFile("modhost-bad.txt", "120\nfast\n");
    writeFile("modhost-pcm.wav", wavHeader(1, 16, 2) + std::string(2, '\0'));
    writeFile("modhost-empty.txt", "\n");
    writeFile("modhost-binary.txt", "120\n\x01\xff\n");
    // The first 5000 bytes of a library: its headers promise what is missing.
    writeFile("modhost-truncated.sep", readFile(ourLibrary()).substr(0, 5000));
    const std::string truncated = "modhost-truncated.sep";
    const std::string crashAtLoad = faultyLibrary("crash-at-load");
    const std::string lib = ourLibrary();
    const ErrorCase cases[] = {
        {"no command", {}, 64, "usage: modhost"},
        {"unknown command", {"frobnicate"}, 64, "unknown command 'frobnicate'"},
        {"info without a library", {"info"}, 64, "info needs a library"},
        {"a missing library", {"info", "no/such/Module.sep"}, 66, "cannot load no/such/Module.sep"},
        {"a library without main", {"info", faultyLibrary("no-main")}, 66,
            "exports no function named main"},
        {"render of a library without main", {"render", faultyLibrary("no-main")}, 66,
            "exports no function named main"},
        {"validate of a missing library", {"validate", "no/such/Module.sep"}, 66, "cannot load"},
        {"an unknown option", {"info", lib, "--colour"}, 64, "unknown option --colour"},
        {"an unknown pin", {"render", lib, "--set", "tempo=120"}, 64, "no pin named \"tempo\""},
        {"an unknown label", {"render", lib, "--set", "quantize=1/7 note"}, 64,
            "\"1/7 note\" is not a value of pin \"quantize\"; its labels are \"1 note\""},
        {"an unknown label at a time", {"render", lib, "--at", "5:dotted=MAYBE"}, 64,
            "is not a value of pin \"dotted\""},
        {"a malformed --at", {"render", lib, "--at", "quantize=3"}, 64, "the form is T:PIN=VALUE"},
        {"an index the host does not count", {"render", lib, "--host-pins", "6", "--at", "1:6=1"},
            64,
            "no pin named \"6\"; the module's pins are \"BPM\", \"quantize\", \"dotted\", \"delay "
            "time\", and the "
            "host counts pins up to 5"},
        {"a value wider than 32 bits", {"render", lib, "--at", "1:quantize=4294967296"}, 64,
            "'4294967296' is not a 32-bit value"},
        {"a value below 32 bits", {"render", lib, "--at", "1:dotted=-2147483649"}, 64,
            "'-2147483649' is not a 32-bit value"},
        {"an output set as input", {"render", lib, "--set", "delay time=1"}, 64, "is an output"},
        {"an input written out", {"render", lib, "--out", "BPM=x.csv"}, 64,
            "is not an output stream"},
        {"a bad number", {"render", lib, "--set", "BPM=fast"}, 64, "'fast' is not a number"},
        {"negative frames", {"render", lib, "--frames", "-1"}, 64,
            "--frames: '-1' is not a whole number from 0"},
        {"a zero block", {"render", lib, "--block", "0"}, 64,
            "--block: '0' is not a whole number from 1 to"},
        {"a missing input file", {"render", lib, "--set", "BPM=file:no-such-file.txt"}, 66,
            "no-such-file.txt: cannot be read: No such file or directory"},
        {"a directory as input file", {"render", lib, "--set", "BPM=file:."}, 66,
            ".: cannot be read: it is a directory"},
        {"a binary input file", {"render", lib, "--set", "BPM=file:modhost-binary.txt"}, 66,
            "modhost-binary.txt:2: '\\x01\\xff' is not a number"},
        {"a line that is no number", {"render", lib, "--set", "BPM=file:modhost-bad.txt"}, 66,
            "modhost-bad.txt:2: 'fast' is not a number"},
        {"a file without samples", {"render", lib, "--set", "BPM=file:modhost-empty.txt"}, 66,
            "holds no samples"},
        {"a 16-bit WAV file", {"render", lib, "--set", "BPM=file:modhost-pcm.wav"}, 66,
            "a mono 32-bit float WAV file is needed"},
        {"a module that crashes",
            {"render", faultyLibrary("crash-on-empty-block"), "--frames", "0"}, 70,
            "modhost: the module crashed in process of samples 0..0: "},
        {"a module that hangs",
            {"render", faultyLibrary("hang-on-empty-block"), "--frames", "0", "--timeout", "1"}, 70,
            "modhost: the module did not return from process of samples 0..0 within 1 s"},
        // A library that cannot be loaded, however it fails.
        {"info of a truncated library", {"info", truncated}, 66,
            "cannot load modhost-truncated.sep: "},
        {"render of a truncated library", {"render", truncated}, 66,
            "cannot load modhost-truncated.sep: "},
        {"validate of a truncated library", {"validate", truncated}, 66,
            "cannot load modhost-truncated.sep: "},
        {"info of a library faulting at load", {"info", crashAtLoad}, 66,
            "cannot load " + crashAtLoad + ": "},
        {"render of a library faulting at load", {"render", crashAtLoad}, 66,
            "cannot load " + crashAtLoad + ": "},
        {"validate of a library faulting at load", {"validate", crashAtLoad}, 66,
            "cannot load " + crashAtLoad + ": "},
        // Numbers that no render can use.
        {"a rate that is not a number", {"render", lib, "--rate", "nan"}, 64,
            "--rate: 'nan' is not a finite number"},
        {"an infinite rate", {"render", lib, "--rate", "inf"}, 64,
            "--rate: 'inf' is not a finite number"},
        {"a zero rate", {"render", lib, "--rate", "0"}, 64,
            "0 Hz is not a sample rate from 1 to 10000000 Hz"},
        {"a negative rate", {"render", lib, "--rate", "-44100"}, 64,
            "-44100 Hz is not a sample rate"},
        {"a huge block", {"render", lib, "--block", "2000000"}, 64,
            "--block: '2000000' is not a whole number from 1 to 1048576"},
        {"a block in hex", {"render", lib, "--block", "0x10"}, 64,
            "--block: '0x10' is not a whole number"},
        {"frames with a space", {"render", lib, "--frames", " 5"}, 64,
            "--frames: ' 5' is not a whole number"},
        {"a zero timeout", {"validate", lib, "--timeout", "0"}, 64,
            "--timeout: '0' is not a whole number from 1"},
        {"a zero timeout for render", {"render", lib, "--timeout", "0"}, 64,
            "--timeout: '0' is not a whole number from 1"},
        {"a zero timeout for info", {"info", lib, "--timeout", "0"}, 64,
            "--timeout: '0' is not a whole number from 1"},
        // Updates that could not take effect.
        {"an update past the end", {"render", lib, "--frames", "100", "--at", "100:quantize=3"}, 64,
            "sample 100 is past the end of the render (100 frames)"},
        {"an update of an output pin", {"render", lib, "--at", "0:delay time=3"}, 64,
            "pin \"delay time\" is an output"},
        // Words nobody asked for, and empty values.
        {"an extra word", {"info", lib, "extra"}, 64, "info takes one library"},
        {"an extra word for render", {"render", lib, "extra"}, 64, "render takes one library"},
        {"an extra word for the list", {"validate", "--list", lib}, 64, "--list takes no library"},
        {"an empty JUnit path", {"validate", lib, "--junit", ""}, 64,
            "--junit needs a value, not an empty one"},
        {"an empty JSON path", {"validate", lib, "--json="}, 64,
            "--json needs a value, not an empty one"},
        {"an empty output path", {"render", lib, "--out", ""}, 64,
            "--out needs a value, not an empty one"},
        {"an empty --set", {"render", lib, "--set="}, 64, "--set needs a value, not an empty one"},
        {"options end at --", {"info", "--", "--json"}, 66, "cannot load --json"},
        {"help for no such command", {"help", "frobnicate"}, 64, "no command named 'frobnicate'"},
        {"words after --version", {"--version", "now"}, 64, "--version takes no words after it"},
        {"a bad expression", {"validate", lib, "--only", "("}, 64, "not a regular expression"},
        {"an expression matching no check", {"validate", lib, "--only", "^nothing$"}, 64,
            "matches no check"},
        {"a bad seed", {"validate", lib, "--seed", "-3"}, 64, "--seed: '-3' is not an unsigned"},
        {"a value missing", {"validate", lib, "--seed"}, 64, "--seed needs a value"},
    };
    for (const ErrorCase& test : cases) {
        SCOPED_TRACE(test.what);
        const septest::ProgramRun run = modhost(test.arguments);
        EXPECT_EQ(test.exitCode, run.exitCode) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(test.message)) << run.err;
        EXPECT_EQ("", run.out);
    }
    std::remove("modhost-bad.txt");
    std::remove("modhost-pcm.wav");
    std::remove("modhost-empty.txt");
    std::remove("modhost-binary.txt");
    std::remove(truncated.c_str());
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

// Numbers are read in decimal only: "010" frames are ten, not eight; and
// "--" lets a value start with '-'.
TEST(Render, NumbersAreDecimal)
{
    const septest::ProgramRun run = modhost({"render", "--frames", "010", "--", ourLibrary()});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(11u, lines(run.out).size()) << run.out;
}

} // namespace
