// modhost lv2 where it must refuse: a library that cannot be loaded or
// described ends it as it ends info, and leaves nothing at the bundle's
// folder; a folder that is not a bundle of its own is left alone. What a
// written bundle holds is checked by the LV2 hosts (tests/bridge).
#include "ModhostSupport.h"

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

} // namespace
