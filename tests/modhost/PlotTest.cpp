// render --plot and replay --plot as users run them, checked as far as a
// test can look at a picture: rsvg-convert must render it (valid SVG, of the
// size it says), the marks of known events stand at their frame's x, a long
// render gives a file no larger than a short one's order, and the rendered
// pixels are of the colours drawn there.
#include "ModhostSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

using septest::faultyLibrary;
using septest::modhost;
using septest::ourLibrary;
using septest::readFile;

// The frames' area: it starts at x 180 and is 1000 pixels wide.
double frameX(uint64_t frame, uint64_t frames)
{
    return 180.0 + 1000.0 * static_cast<double>(frame) / static_cast<double>(frames);
}

// The x of every mark of a kind ("pin-update", "status", "sleep", ...).
std::vector<double> marksOf(const std::string& svg, const std::string& kind)
{
    std::vector<double> xs;
    const std::regex mark("<g class=\"mark " + kind + "\" transform=\"translate\\(([-0-9.]+),");
    for (auto found = std::sregex_iterator(svg.begin(), svg.end(), mark);
         found != std::sregex_iterator(); ++found)
        xs.push_back(std::stod((*found)[1].str()));
    return xs;
}

// Positions as the picture writes them, to a tenth of a pixel.
std::vector<double> rounded(std::vector<double> xs)
{
    for (double& x : xs)
        x = std::round(x * 10) / 10;
    return xs;
}

// The x of every block boundary drawn.
std::vector<double> boundariesOf(const std::string& svg)
{
    std::vector<double> xs;
    const size_t start = svg.find("<g class=\"blocks\"");
    if (start == std::string::npos)
        return xs;
    const std::string group = svg.substr(start, svg.find("</g>", start) - start);
    const std::regex line("<line x1=\"([-0-9.]+)\"");
    for (auto found = std::sregex_iterator(group.begin(), group.end(), line);
         found != std::sregex_iterator(); ++found)
        xs.push_back(std::stod((*found)[1].str()));
    return xs;
}

double attribute(const std::string& svg, const std::string& name)
{
    std::smatch found;
    const std::regex pattern("<svg [^>]*" + name + "=\"([0-9.]+)\"");
    return std::regex_search(svg, found, pattern) ? std::stod(found[1].str()) : -1;
}

// A program of the machine's, found on PATH; empty when there is none. The
// pictures are looked at with Linux programs, so only there.
std::string tool(const std::string& name)
{
#if defined(_WIN32)
    (void)name;
    return std::string();
#else
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && std::ifstream(candidate).good())
            return candidate;
    }
    return std::string();
#endif
}

// A picture as rsvg-convert renders it, its pixels read through pngtopnm.
struct Picture {
    bool rendered = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string rgb; // width * height * 3 bytes

    // The colour at (x, y) as 0xRRGGBB.
    uint32_t at(uint32_t x, uint32_t y) const
    {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (static_cast<uint32_t>(static_cast<unsigned char>(rgb[i])) << 16) |
            (static_cast<uint32_t>(static_cast<unsigned char>(rgb[i + 1])) << 8) |
            static_cast<unsigned char>(rgb[i + 2]);
    }
};

Picture render(const std::string& svg)
{
    Picture picture;
    const std::string rsvg = tool("rsvg-convert");
    const std::string pnm = tool("pngtopnm");
    if (rsvg.empty() || pnm.empty()) {
        picture.error = "no rsvg-convert or pngtopnm on PATH";
        return picture;
    }
    const std::string png = svg + ".png";
    const septest::ProgramRun converted = septest::runProgram(rsvg, {"-o", png, svg});
    if (converted.exitCode != 0) {
        picture.error = "rsvg-convert: " + converted.err;
        return picture;
    }
    const septest::ProgramRun read = septest::runProgram(pnm, {png});
    // P6 WIDTH HEIGHT 255, one white space, then the pixels.
    std::istringstream head(read.out);
    std::string magic;
    unsigned most = 0;
    head >> magic >> picture.width >> picture.height >> most;
    const size_t pixels = static_cast<size_t>(head.tellg()) + 1;
    if (read.exitCode != 0 || magic != "P6" || most != 255 ||
        read.out.size() != pixels + static_cast<size_t>(picture.width) * picture.height * 3) {
        picture.error = "pngtopnm gave no picture: " + read.err;
        return picture;
    }
    picture.rgb = read.out.substr(pixels);
    picture.rendered = true;
    return picture;
}

// Whether the picture could be looked at: on Linux it must be; the Windows
// build's tests run under Wine, where the Linux programs are not at hand.
bool looked(const Picture& picture)
{
#if defined(_WIN32)
    if (!picture.rendered)
        std::printf("the picture is looked at on Linux: %s\n", picture.error.c_str());
#else
    EXPECT_TRUE(picture.rendered) << picture.error;
#endif
    return picture.rendered;
}

// Whether `colour` is near `expected`, channel by channel (antialiasing).
bool near(uint32_t colour, uint32_t expected, int slack = 48)
{
    for (const int shift : {16, 8, 0}) {
        const int a = static_cast<int>((colour >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > slack)
            return false;
    }
    return true;
}

// Whether any pixel of the column x, rows top to bottom, is near `expected`.
bool columnHas(const Picture& picture, uint32_t x, uint32_t top, uint32_t bottom, uint32_t expected)
{
    for (uint32_t y = top; y <= bottom && y < picture.height; ++y) {
        if (near(picture.at(x, y), expected))
            return true;
    }
    return false;
}

// The frame each "samples A..B  sleep request" line of a trace begins at.
std::vector<uint64_t> sleepBlocks(const std::string& trace)
{
    std::vector<uint64_t> starts;
    const std::regex line("samples ([0-9]+)\\.\\.[0-9]+ +sleep request");
    for (auto found = std::sregex_iterator(trace.begin(), trace.end(), line);
         found != std::sregex_iterator(); ++found)
        starts.push_back(std::stoull((*found)[1].str()));
    return starts;
}

TEST(Plot, ShortRenderMarksEveryEventAtItsFrame)
{
    const std::vector<std::string> options = {"render", ourLibrary(), "--frames", "10", "--block",
        "4", "--set", "BPM=ramp:60:180", "--at", "2:quantize=3", "--at", "6:dotted=YES", "--trace"};
    std::vector<std::string> plotted = options;
    plotted.insert(plotted.end(), {"--plot", "plot-short.svg"});
    const septest::ProgramRun run = modhost(plotted);
    ASSERT_EQ(0, run.exitCode) << run.err;
    // The picture changes nothing else the render gives.
    const septest::ProgramRun plain = modhost(options);
    EXPECT_EQ(plain.out, run.out);
    const std::string svg = readFile("plot-short.svg");
    ASSERT_EQ(0u, svg.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ")) << svg;
    EXPECT_EQ(1200, attribute(svg, "width"));

    EXPECT_EQ((std::vector<double>{frameX(2, 10), frameX(6, 10)}), marksOf(svg, "pin-update"));
    // The module reports its output's status at each update's sample.
    EXPECT_EQ((std::vector<double>{frameX(2, 10), frameX(6, 10)}), marksOf(svg, "status"));
    std::vector<double> sleeps;
    for (const uint64_t frame : sleepBlocks(run.err))
        sleeps.push_back(frameX(frame, 10));
    EXPECT_FALSE(sleeps.empty()) << run.err;
    EXPECT_EQ(sleeps, marksOf(svg, "sleep"));
    EXPECT_TRUE(marksOf(svg, "data-event").empty());
    EXPECT_EQ((std::vector<double>{frameX(4, 10), frameX(8, 10)}), boundariesOf(svg));
    EXPECT_NE(std::string::npos, svg.find(">quantize=1/8 note OneShot (1) at frame 2</title>"))
        << svg;
    EXPECT_NE(std::string::npos, svg.find(">BPM</text>"));
    EXPECT_NE(std::string::npos, svg.find(">delay time</text>"));
    EXPECT_NE(std::string::npos, svg.find("Blocks: 3 process calls of 2 to 4 frames"));

    const Picture picture = render("plot-short.svg");
    if (!looked(picture))
        return;
    EXPECT_EQ(1200u, picture.width);
    EXPECT_EQ(static_cast<uint32_t>(attribute(svg, "height")), picture.height);
    // The update's mark, blue, in its row; the status report's, green,
    // below it; white between the marks.
    const uint32_t x = static_cast<uint32_t>(frameX(2, 10));
    EXPECT_TRUE(columnHas(picture, x, 70, 85, 0x1f77b4));
    EXPECT_TRUE(columnHas(picture, x, 100, 115, 0x2ca02c));
    EXPECT_FALSE(columnHas(picture, x - 60, 70, 85, 0x1f77b4));
    EXPECT_TRUE(near(picture.at(600, 5), 0xffffff));
}

TEST(Plot, LongRenderFoldsIntoAFileOfTheSameSize)
{
#if defined(_WIN32)
    const std::string nowhere = "NUL";
#else
    const std::string nowhere = "/dev/null";
#endif
    const uint64_t frames = 10000000;
    const septest::ProgramRun run = modhost(
        {"render", ourLibrary(), "--frames", std::to_string(frames), "--block", "4096", "--set",
            "BPM=ramp:20:300", "--at", "5000000:quantize=3", "--at", "7500000:BPM=0:streaming",
            "--out", "delay time=" + nowhere, "--plot", "plot-long.svg"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::string svg = readFile("plot-long.svg");
    // A thousand columns of two streams, with their marks: bounded whatever
    // the length.
    EXPECT_LT(svg.size(), 150000u);
    EXPECT_EQ((std::vector<double>{frameX(5000000, frames), frameX(7500000, frames)}),
        marksOf(svg, "pin-update"));
    EXPECT_EQ(marksOf(svg, "pin-update"), marksOf(svg, "status"));
    EXPECT_TRUE(boundariesOf(svg).empty());
    EXPECT_NE(std::string::npos, svg.find("boundaries too close to draw"));
    EXPECT_NE(std::string::npos, svg.find("Each pixel column holds about 10000 frames"));
    EXPECT_NE(std::string::npos, svg.find(">10M</text>"));
    // The kernel counts the pages a child was forked with in its peak, even
    // after exec: under a wrapper such as valgrind that is the wrapper's.
    if (run.peakKiB > 0 && std::getenv("SEP_TEST_WRAPPER") == nullptr) {
        EXPECT_LT(run.peakKiB, 32 * 1024);
    }

    const Picture picture = render("plot-long.svg");
    if (!looked(picture))
        return;
    EXPECT_EQ(static_cast<uint32_t>(attribute(svg, "height")), picture.height);
    // The ramp of BPM is drawn across the whole width.
    for (const uint32_t x : {200u, 650u, 1170u})
        EXPECT_TRUE(columnHas(picture, x, 150, 280, 0x138d75)) << x;
}

// A session the late-event fault replays one sample late from frame 600 on.
TEST(Plot, ReplayThatDiffersDrawsBothRunsAndMarksTheFirstDifference)
{
    const septest::ProgramRun recorded =
        modhost({"record", ourLibrary(), "plot.session", "--frames", "3000", "--block", "256",
            "--set", "BPM=ramp:100:140", "--at", "600:quantize=3"});
    ASSERT_EQ(0, recorded.exitCode) << recorded.err;
    const septest::ProgramRun replay = modhost(
        {"replay", faultyLibrary("late-event"), "plot.session", "--plot", "plot-differs.svg"});
    EXPECT_EQ(1, replay.exitCode) << replay.err;
    EXPECT_EQ(0u, replay.out.find("differs: sample 600, pin 3 \"delay time\"")) << replay.out;
    const std::string svg = readFile("plot-differs.svg");
    EXPECT_NE(std::string::npos, svg.find("<g class=\"difference\" data-frame=\"600\">")) << svg;
    EXPECT_NE(std::string::npos, svg.find(">recorded:</text>"));
    EXPECT_NE(std::string::npos, svg.find(">replayed:</text>"));
    EXPECT_NE(std::string::npos, svg.find("<g class=\"stream\" data-run=\"1\""));
    // The update, in both runs, at its frame.
    EXPECT_EQ(
        (std::vector<double>{frameX(600, 3000), frameX(600, 3000)}), marksOf(svg, "pin-update"));

    const Picture picture = render("plot-differs.svg");
    if (!looked(picture))
        return;
    // The difference's red line runs through the lanes.
    const uint32_t x = static_cast<uint32_t>(frameX(600, 3000));
    EXPECT_TRUE(
        near(picture.at(x, static_cast<uint32_t>(attribute(svg, "height")) - 200), 0xd62728));
}

TEST(Plot, ReplayInANewCutDrawsThatCutsBlocks)
{
    ASSERT_EQ(0,
        modhost({"record", ourLibrary(), "plot-cut.session", "--frames", "3000", "--block", "256"})
            .exitCode);
    const septest::ProgramRun replay = modhost(
        {"replay", ourLibrary(), "plot-cut.session", "--blocks", "100", "--plot", "plot-cut.svg"});
    ASSERT_EQ(0, replay.exitCode) << replay.err;
    const std::string svg = readFile("plot-cut.svg");
    std::vector<double> expected;
    for (uint64_t frame = 100; frame < 3000; frame += 100)
        expected.push_back(frameX(frame, 3000));
    EXPECT_EQ(rounded(expected), boundariesOf(svg));
    EXPECT_NE(std::string::npos, svg.find("Blocks: 30 process calls of 100 frames"));
    EXPECT_EQ(std::string::npos, svg.find("class=\"difference\""));
}

TEST(Plot, OfNoFramesIsStillAPicture)
{
    const septest::ProgramRun run = modhost({"render", ourLibrary(), "--frames", "0", "--at",
        "0:quantize=2", "--plot", "plot-empty.svg"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::string svg = readFile("plot-empty.svg");
    EXPECT_EQ((std::vector<double>{frameX(0, 1)}), marksOf(svg, "pin-update"));
    EXPECT_NE(std::string::npos, svg.find("Blocks: 1 process call of 0 frames"));
    EXPECT_NE(std::string::npos, svg.find("No frames: every mark stands at frame 0."));
    looked(render("plot-empty.svg"));
}

TEST(Plot, GoesToAFileThatCanBeWritten)
{
    const septest::ProgramRun toOutput = modhost({"render", ourLibrary(), "--plot", "-"});
    EXPECT_EQ(64, toOutput.exitCode);
    EXPECT_NE(std::string::npos, toOutput.err.find("--plot writes its picture to a file"));
    // Refused before the module runs: nothing on standard output.
    const septest::ProgramRun unwritable =
        modhost({"render", ourLibrary(), "--plot", "no-such-folder/plot.svg"});
    EXPECT_EQ(74, unwritable.exitCode);
    EXPECT_NE(std::string::npos, unwritable.err.find("no-such-folder/plot.svg")) << unwritable.err;
    EXPECT_EQ("", unwritable.out);
    const septest::ProgramRun replay =
        modhost({"replay", ourLibrary(), "no-such.session", "--plot", "plot-none.svg"});
    EXPECT_EQ(66, replay.exitCode);
}

} // namespace
