// A library of the other target given to modhost: it says which target the
// library is for and the exact command that runs it, and the Linux modhost
// runs a Windows library itself with modhost.exe under Wine when both are
// installed beside it, in the tree's layout and in the SDK's.
#include "ModhostSupport.h"

#include "host/ModuleLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using septest::modhost;
using septest::writeFile;

#if defined(_WIN32)

// The first bytes of a Linux library, as far as modhost looks.
std::string elfHeader()
{
    std::string bytes(0x40, '\0');
    bytes.replace(0, 6,
        "\x7f"
        "ELF\x01\x01"); // 32-bit, little-endian
    bytes[16] = 3; // a shared object
    bytes[18] = 3; // for the 386
    return bytes;
}

TEST(OtherTarget, ALinuxLibraryNamesTheLinuxModhost)
{
    writeFile("other-target.sep", elfHeader());
    const septest::ProgramRun run = modhost({"info", "other-target.sep", "--json"});
    EXPECT_EQ(66, run.exitCode);
    EXPECT_NE(std::string::npos,
        run.err.find("other-target.sep is a Linux library (an i386 ELF shared object), which "
                     "modhost.exe cannot load; the Linux modhost runs it:\n  "))
        << run.err;
    // The Linux modhost beside this one, by the Unix path a shell under
    // Wine takes, when the tree has built it.
    const std::string beside = sephost::executableDirectory() + "..\\linux-i386\\modhost";
    const std::string command = std::ifstream(beside).good()
        ? "/linux-i386/modhost info other-target.sep --json\n"
        : "modhost info other-target.sep --json\n";
    EXPECT_NE(std::string::npos, run.err.find(command)) << run.err;
    EXPECT_EQ("", run.out);
}

#else

// The first bytes of a Windows library, as far as modhost looks.
std::string peHeader()
{
    std::string bytes(0x80, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3c] = 0x40; // where the PE header is
    bytes.replace(0x40, 6, std::string("PE\0\0\x4c\x01", 6)); // the 386
    return bytes;
}

// A folder of its own with this build's modhost in it, as the tree or the
// SDK lays it out, and a stand-in for wine that says how it was started.
class OtherTargetLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::string("other-target-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : root)
            c = c == '/' ? '-' : c;
        std::system(("rm -rf '" + root + "'").c_str());
        mkdir(root.c_str(), 0755);
        writeFile(root + "/Module.dll", peHeader());
        mkdir((root + "/tools").c_str(), 0755);
        writeFile(root + "/tools/wine",
            "#!/bin/sh\necho \"wine $*\"\necho \"WINEPREFIX=${WINEPREFIX-unset} "
            "WINEDEBUG=$WINEDEBUG WINEDLLOVERRIDES=$WINEDLLOVERRIDES\"\nexit 7\n");
        chmod((root + "/tools/wine").c_str(), 0755);
        for (const char* name : {"PATH", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value != nullptr ? value : "", value != nullptr);
            unsetenv(name);
        }
        setenv("PATH", (root + "/tools:/usr/bin:/bin").c_str(), 1);
    }

    void TearDown() override
    {
        for (const auto& entry : saved) {
            if (std::get<2>(entry))
                setenv(std::get<0>(entry).c_str(), std::get<1>(entry).c_str(), 1);
            else
                unsetenv(std::get<0>(entry).c_str());
        }
    }

    // This build's modhost at `path` under the folder (a hard link, or a copy).
    std::string placeModhost(const std::string& path)
    {
        std::string folder;
        for (size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            mkdir((root + "/" + path.substr(0, slash)).c_str(), 0755);
        const std::string placed = root + "/" + path;
        if (link(septest::modhostPath().c_str(), placed.c_str()) != 0) {
            writeFile(placed, septest::readFile(septest::modhostPath()));
            chmod(placed.c_str(), 0755);
        }
        return placed;
    }

    void placeFile(const std::string& path)
    {
        for (size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            mkdir((root + "/" + path.substr(0, slash)).c_str(), 0755);
        writeFile(root + "/" + path, "a stand-in");
    }

    std::string absolute(const std::string& path)
    {
        char resolved[4096];
        return realpath((root + "/" + path).c_str(), resolved) != nullptr ? resolved : path;
    }

    std::string root;
    std::vector<std::tuple<std::string, std::string, bool>> saved;
};

TEST_F(OtherTargetLayout, AWindowsLibraryWithNoModhostExeBesideNamesTheCommand)
{
    const std::string program = placeModhost("alone/modhost");
    const septest::ProgramRun run =
        septest::runProgram(program, {"render", root + "/Module.dll", "--frames", "8"});
    EXPECT_EQ(66, run.exitCode);
    EXPECT_NE(std::string::npos,
        run.err.find("modhost render: " + root +
            "/Module.dll is a Windows library (a 32-bit PE DLL), which the Linux modhost cannot "
            "load; modhost.exe runs it under Wine:\n  WINEDEBUG=-all "
            "WINEDLLOVERRIDES=mscoree,mshtml= wine modhost.exe render " +
            root + "/Module.dll --frames 8\n(no modhost.exe beside this modhost"))
        << run.err;
    EXPECT_EQ("", run.out);
}

// The tree's layout and the SDK's: the command line passed through whole,
// Wine's exit code modhost's.
struct LayoutCase {
    const char* name;
    const char* modhost;
    const char* modhostExe;
    bool prefix; // a wineprefix folder beside modhost.exe, as the tree's build has
};

class OtherTargetRun : public OtherTargetLayout,
                       public ::testing::WithParamInterface<LayoutCase> { };

TEST_P(OtherTargetRun, RunsTheLibraryWithModhostExeUnderWine)
{
    const LayoutCase& layout = GetParam();
    const std::string program = placeModhost(layout.modhost);
    placeFile(layout.modhostExe);
    const std::string exe = absolute(layout.modhostExe);
    std::string prefix = "unset";
    if (layout.prefix) {
        prefix = exe.substr(0, exe.rfind('/')) + "/wineprefix";
        mkdir(prefix.c_str(), 0755);
    }
    const std::vector<std::string> words = {
        "validate", root + "/Module.dll", "--only", "a b", "--seed", "3"};
    const septest::ProgramRun run = septest::runProgram(program, words);
    EXPECT_EQ(7, run.exitCode) << run.err;
    EXPECT_EQ("wine " + exe + " validate " + root +
            "/Module.dll --only a b --seed 3\n"
            "WINEPREFIX=" +
            prefix + " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=\n",
        run.out);
    EXPECT_NE(std::string::npos,
        run.err.find("Module.dll is a Windows library (a 32-bit PE DLL): running it with "
                     "modhost.exe under Wine:\n  " +
            std::string(layout.prefix ? "WINEPREFIX=" + prefix + " " : "") +
            "WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine " + exe + " validate " + root +
            "/Module.dll --only 'a b' --seed 3\n"))
        << run.err;
}

const LayoutCase layoutCases[] = {
    {"tree", "build/linux-i386/modhost", "build/windows-i686/modhost.exe", true},
    {"sdk", "sdk/linux-i386/bin/modhost", "sdk/windows-i686/bin/modhost.exe", false},
};

INSTANTIATE_TEST_SUITE_P(Layouts, OtherTargetRun, ::testing::ValuesIn(layoutCases),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The real thing, where this tree has built the other target too (./dev
// test builds both before it tests either).
TEST(OtherTarget, TheTreesWindowsLibraryRunsUnderWine)
{
    const std::string windows = sephost::executableDirectory() + "../windows-i686/";
    if (!std::ifstream(windows + "modhost.exe").good() ||
        !std::ifstream(windows + "Module.sep").good())
        GTEST_SKIP() << "the windows-i686 preset is not built beside this one";
    // The prefix the Windows build's tests use, made now if they have not run.
    if (std::getenv("WINEPREFIX") == nullptr)
        setenv("WINEPREFIX", (windows + "wineprefix").c_str(), 1);
    const septest::ProgramRun run = modhost({"info", windows + "Module.sep"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("name        Velmor\n")) << run.out;
    EXPECT_NE(std::string::npos, run.err.find("running it with modhost.exe under Wine")) << run.err;
}

#endif

// This target's own libraries and files of neither kind load as before.
TEST(OtherTarget, OwnLibrariesAndOtherFilesAreNotHandedOver)
{
    writeFile("neither.sep", "MZ not really");
    const septest::ProgramRun run = modhost({"info", "neither.sep"});
    EXPECT_EQ(66, run.exitCode);
    EXPECT_EQ(std::string::npos, run.err.find("library (")) << run.err;
    EXPECT_EQ(0, modhost({"info", septest::ourLibrary()}).exitCode);
}

} // namespace
