// modhost lv2 where it must refuse: a library that cannot be loaded or
// described ends it as it ends info, and leaves nothing at the bundle's
// folder; a folder that is not a bundle of its own is left alone. What a
// written bundle holds is checked by the LV2 hosts (tests/bridge); what the
// catalogue entry takes from the about text, here.
#include "ModhostSupport.h"

#include "bundle/AboutText.h"

#include "support/TableRow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using septest::faultyLibrary;
using septest::modhost;

struct UnusableCase : septest::Row {
    std::string library;
};

class Lv2OfAnUnusableLibrary : public ::testing::TestWithParam<UnusableCase> { };

TEST_P(Lv2OfAnUnusableLibrary, ExitsAsInfoAndWritesNoBundle)
{
    namespace fs = std::filesystem;
    const std::string bundle = std::string("modhost-lv2-") + GetParam().name + ".lv2";
    fs::remove_all(bundle);
    const septest::ProgramRun info = modhost({"info", GetParam().library});
    const septest::ProgramRun lv2 = modhost({"lv2", GetParam().library, bundle});
    EXPECT_NE(0, info.exitCode);
    EXPECT_EQ(info.exitCode, lv2.exitCode) << lv2.err;
    EXPECT_EQ(info.err.substr(info.err.find(':')), lv2.err.substr(lv2.err.find(':')));
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(0u, name.rfind(bundle, 0)) << name << " was left behind";
    }
}

const UnusableCase unusableCases[] = {
    {"Missing", "no/such/Module.sep"},
    {"WithoutMain", faultyLibrary("no-main")},
    {"CrashingAtLoad", faultyLibrary("crash-at-load")},
    {"WithoutDescriptor", faultyLibrary("no-descriptor")},
};
INSTANTIATE_TEST_SUITE_P(
    Cases, Lv2OfAnUnusableLibrary, ::testing::ValuesIn(unusableCases), septest::RowName());

TEST(Lv2, LeavesAFolderThatIsNotABundleAlone)
{
    namespace fs = std::filesystem;
    const std::string folder = "modhost-lv2-not-a-bundle";
    fs::remove_all(folder);
    fs::create_directory(folder);
    septest::writeFile(folder + "/keep.txt", "mine");
    const septest::ProgramRun run = modhost({"lv2", septest::ourLibrary(), folder});
    EXPECT_EQ(64, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("is not a bundle that modhost lv2 wrote")) << run.err;
    EXPECT_EQ("mine", septest::readFile(folder + "/keep.txt"));
    EXPECT_FALSE(fs::exists(folder + "/manifest.ttl"));
    fs::remove_all(folder);
}

TEST(Lv2, ReplacesABundleItWrote)
{
    namespace fs = std::filesystem;
    const std::string bundle = "modhost-lv2-again.lv2";
    fs::remove_all(bundle);
    for (int run = 0; run < 2; ++run) {
        const septest::ProgramRun written = modhost({"lv2", septest::ourLibrary(), bundle});
        ASSERT_EQ(0, written.exitCode) << written.err;
        for (const char* file : {"manifest.ttl", "module.ttl", "bridge.ports", "Module.sep"})
            EXPECT_TRUE(fs::exists(bundle + "/" + file)) << file;
    }
    EXPECT_EQ(septest::readFile(septest::ourLibrary()), septest::readFile(bundle + "/Module.sep"));
    fs::remove_all(bundle);
}

// --tempo takes a stream input of the module, by name or index: any other
// pin is refused before anything is written.
struct TempoCase : septest::Row {
    std::string pin;
    std::string message;
};

class Lv2TempoOf : public ::testing::TestWithParam<TempoCase> { };

TEST_P(Lv2TempoOf, IsRefusedNamingThePin)
{
    namespace fs = std::filesystem;
    const std::string bundle = std::string("modhost-lv2-tempo-") + GetParam().name + ".lv2";
    fs::remove_all(bundle);
    const septest::ProgramRun run =
        modhost({"lv2", "--tempo", GetParam().pin, septest::ourLibrary(), bundle});
    EXPECT_EQ(64, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(GetParam().message)) << run.err;
    EXPECT_FALSE(fs::exists(bundle));
}

TEST(Lv2, TakesMidiOrNoMidiNotBoth)
{
    const septest::ProgramRun run =
        modhost({"lv2", "--midi", "--no-midi", septest::ourLibrary(), "modhost-lv2-both.lv2"});
    EXPECT_EQ(64, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("--midi and --no-midi exclude each other"));
    EXPECT_FALSE(std::filesystem::exists("modhost-lv2-both.lv2"));
}

const TempoCase tempoCases[] = {
    {"AValuePin", "quantize", "the pin \"quantize\" is not a stream input"},
    {"AnOutput", "3", "the pin \"delay time\" is not a stream input"},
    {"NoSuchPin", "tempo", "tempo"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Lv2TempoOf, ::testing::ValuesIn(tempoCases), septest::RowName());

// The version, the maintainer and their addresses: read where the about
// text carries them in the common layout, left out where a value could not
// stand in the plug-in's Turtle as it is.
struct AboutCase : septest::Row {
    std::string text;
    std::string version;
    int major;
    int minor;
    std::string maintainer;
    std::string homepage;
    std::string email;
};

class AboutTextOf : public ::testing::TestWithParam<AboutCase> { };

TEST_P(AboutTextOf, GivesWhatTheTextCarries)
{
    const sepbridge::AboutFacts facts = sepbridge::readAboutText(GetParam().text);
    EXPECT_EQ(GetParam().version, facts.version);
    EXPECT_EQ(GetParam().major, facts.major);
    EXPECT_EQ(GetParam().minor, facts.minor);
    EXPECT_EQ(GetParam().maintainer, facts.maintainer);
    EXPECT_EQ(GetParam().homepage, facts.homepage);
    EXPECT_EQ(GetParam().email, facts.email);
}

const AboutCase aboutCases[] = {
    {"TheTempoModules",
        "Velmor Time 1.0 - tempo to delay time\nby the Velmor Time authors\n\n"
        "Web: https://velmor.example.org/\nE-mail: velmor@example.org\n\nFree for use",
        "1.0", 1, 0, "the Velmor Time authors", "https://velmor.example.org/",
        "velmor@example.org"},
    {"ThreeNumbersAndAV", "Gain v2.13.4", "2.13.4", 2, 13, "", "", ""},
    {"VersionOnlyOnTheFirstLine", "Gain\nrelease 3.1", "", 0, 0, "", "", ""},
    {"NoVersionWord", "Gain 1. - 1.x - .5 - 1..2 - 1.2.3.4", "", 0, 0, "", "", ""},
    {"CaseOfThePrefixes", "X\nBY Someone \nweb: http://a.example/\nEmail: a@b", "", 0, 0, "Someone",
        "http://a.example/", "a@b"},
    {"AHomepageThatIsNoIri", "X\nWeb: https://a.example/<b>\nWeb: ftp://a.example/", "", 0, 0, "",
        "", ""},
    {"AHomepageWithASpace", "X\nWeb: https://a.example/a b", "", 0, 0, "", "", ""},
    {"AnAddressWithTwoAts", "X\nE-mail: a@b@c\nE-mail: @b", "", 0, 0, "", "", ""},
    {"AnAddressWithAQuote", "X\nE-mail: a\"@b", "", 0, 0, "", "", ""},
    {"TheFirstOfEach", "X\nby A\nby B", "", 0, 0, "A", "", ""},
    {"Empty", "", "", 0, 0, "", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, AboutTextOf, ::testing::ValuesIn(aboutCases), septest::RowName());

} // namespace
