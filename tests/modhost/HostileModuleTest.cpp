// modhost against hostile modules (tests/modhost/hostile/): what a buggy
// module does to the process that hosts it, row by row, under every command
// it concerns. Each run is judged by its exit code and message, by the state
// of every file it was to write (an earlier file stays unless the command
// succeeded, and no temporary file is left) and by the processes it leaves:
// none. And modhost's outputs interrupted: by a signal, a full disk, a crash
// or a hang in the module.
#include "ModhostSupport.h"
#include "ReportSyntax.h"

#include "support/TableRow.h"

#include "io/OutputFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#else
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using septest::modhost;
using septest::readFile;
using septest::writeFile;

std::string hostileLibrary(const std::string& name)
{
    return septest::faultyLibrary("../hostile/" + name);
}

#if defined(_WIN32)
const char Separator = '\\';
#else
const char Separator = '/';
#endif

// A folder of the test's own, emptied and removed afterwards.
class Folder {
public:
    explicit Folder(const std::string& name)
        : path(name)
    {
        clear();
#if defined(_WIN32)
        _mkdir(path.c_str());
#else
        mkdir(path.c_str(), 0755);
#endif
    }
    ~Folder() { clear(); }

    std::string operator/(const std::string& name) const { return path + Separator + name; }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
#if defined(_WIN32)
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
#else
        DIR* folder = opendir(path.c_str());
        if (folder == nullptr)
            return names;
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(folder);
#endif
        return names;
    }

    // The temporary files modhost writes beside its outputs.
    std::vector<std::string> temporaries() const
    {
        std::vector<std::string> found;
        for (const std::string& name : entries()) {
            if (name.find(".modhost-") != std::string::npos ||
                name.find(".partial-") != std::string::npos)
                found.push_back(name);
        }
        return found;
    }

    const std::string path;

private:
    void clear() const { removeTree(path); }

    static void removeTree(const std::string& at)
    {
#if defined(_WIN32)
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((at + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                if (name == "." || name == "..")
                    continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(at + "\\" + name);
                else
                    DeleteFileA((at + "\\" + name).c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(at.c_str());
#else
        if (DIR* folder = opendir(at.c_str())) {
            while (const dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                const std::string inside = at + "/" + name;
                struct stat information { };
                if (lstat(inside.c_str(), &information) == 0 && S_ISDIR(information.st_mode))
                    removeTree(inside);
                else
                    unlink(inside.c_str());
            }
            closedir(folder);
        }
        rmdir(at.c_str());
#endif
    }
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Variables in modhost's environment for one run.
class Environment {
public:
    explicit Environment(const std::vector<std::pair<std::string, std::string>>& variables)
        : variables(variables)
    {
        for (const auto& variable : variables)
            set(variable.first, variable.second.c_str());
    }
    ~Environment()
    {
        for (const auto& variable : variables)
            set(variable.first, nullptr);
    }

private:
    static void set(const std::string& name, const char* value)
    {
#if defined(_WIN32)
        SetEnvironmentVariableA(name.c_str(), value);
#else
        if (value != nullptr)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
#endif
    }

    std::vector<std::pair<std::string, std::string>> variables;
};

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const char Earlier[] = "an earlier file";

// Whether the process of this id has ended, waiting up to a few seconds
// for the system to finish ending it.
bool ended(unsigned long id)
{
#if defined(_WIN32)
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr)
        return true;
    const bool gone = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
#else
    for (int waited = 0; waited < 10000; waited += 20) {
        const std::string stat = readFile("/proc/" + std::to_string(id) + "/stat");
        const size_t close = stat.rfind(')');
        if (stat.empty() ||
            (close != std::string::npos && close + 2 < stat.size() &&
                (stat[close + 2] == 'Z' || stat[close + 2] == 'X')))
            return true;
        usleep(20 * 1000);
    }
    return false;
#endif
}

// Every process id the module wrote down has ended.
void expectProcessesEnded(const std::string& pids, size_t atLeast)
{
    size_t count = 0;
    size_t start = 0;
    const std::string text = readFile(pids);
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (line.empty())
            continue;
        ++count;
        EXPECT_TRUE(ended(std::stoul(line))) << "process " << line << " outlived modhost";
    }
    EXPECT_GE(count, atLeast) << "the module started fewer processes than it should";
}

// A session our module plays, for replay.
const std::string& recordedSession()
{
    static const std::string path = [] {
        const std::string session = "modhost-hostile-replay.session";
        const septest::ProgramRun run = modhost({"record", septest::ourLibrary(), session,
            "--frames", "2048", "--block", "256", "--at", "100:quantize=3"});
        EXPECT_EQ(0, run.exitCode) << run.err;
        return session;
    }();
    return path;
}

struct HostileCase : septest::Row {
    const char* module;
    std::vector<std::pair<std::string, std::string>> environment;
    // {lib} the module, {dir} the test's folder, {session} a session to replay.
    std::vector<std::string> arguments;
    int exitCode;
    // In standard error, or in standard output for a report.
    std::string message;
    // Files of {dir} that hold an earlier file before the run and still must
    // after it; files that must not exist.
    std::vector<std::string> kept = {};
    std::vector<std::string> absent = {};
    bool targets = true; // both targets; false: Linux only
};

class HostileModule : public ::testing::TestWithParam<HostileCase> { };

TEST_P(HostileModule, EndsWithItsMessageLeavingEveryFileAndNoProcess)
{
    const HostileCase& test = GetParam();
#if defined(_WIN32)
    if (!test.targets)
        GTEST_SKIP() << "Linux only: see the row";
#endif
    const Folder folder(std::string("modhost-hostile-") + test.name);
    const std::string library = hostileLibrary(test.module);
    for (const std::string& file : test.kept)
        writeFile(folder / file, Earlier);
    std::vector<std::pair<std::string, std::string>> environment = test.environment;
    for (auto& variable : environment)
        variable.second = replaced(variable.second, "{dir}", folder.path);
    environment.emplace_back("SEP_HOSTILE_PIDS", folder / "pids");
    std::vector<std::string> arguments;
    for (const std::string& argument : test.arguments)
        arguments.push_back(
            replaced(replaced(replaced(argument, "{lib}", library), "{dir}", folder.path),
                "{session}", recordedSession()));
    septest::ProgramRun run;
    {
        const Environment set(environment);
        run = modhost(arguments);
    }
    EXPECT_EQ(test.exitCode, run.exitCode) << run.out << run.err;
    const std::string message = replaced(test.message, "{lib}", library);
    EXPECT_NE(std::string::npos, (run.err + run.out).find(message)) << "wanted: " << message << "\n"
                                                                    << run.out << run.err;
    for (const std::string& file : test.kept)
        EXPECT_EQ(Earlier, readFile(folder / file)) << file << " was not left as it was";
    for (const std::string& file : test.absent)
        EXPECT_TRUE(readFile(folder / file).empty()) << file << " was written";
    EXPECT_TRUE(folder.temporaries().empty()) << "left: " << folder.temporaries()[0];
    expectProcessesEnded(folder / "pids", 0);
}

const Env AtOpen = {{"SEP_HOSTILE_AT", "open"}};
const Env AtLoad = {{"SEP_HOSTILE_AT", "load"}};
const Env AtUnload = {{"SEP_HOSTILE_AT", "unload"}};
const Env Mid = {{"SEP_HOSTILE_SAMPLE", "50000"}};
const char Wav[] = "delay time={dir}/out.wav";

// Each command with a module that ends the process in a call, one row per
// command; `how` is what the message says it did ("called exit(0)"), and
// `targets` false keeps the rows to Linux.
std::vector<HostileCase> exitRows(
    const char* prefix, const char* module, const std::string& how, bool targets = true)
{
    const std::string called = "the module " + how;
    std::vector<HostileCase> rows = {
        {prefix, module, {}, {"render", "{lib}", "--frames", "100000", "--out", Wav}, 70,
            called + " in process of samples 0..1024\n", {"out.wav"}},
        {prefix, module, {}, {"record", "{lib}", "{dir}/out.session", "--frames", "100000"}, 70,
            called + " in process of samples 0..1024\n", {"out.session"}},
        {prefix, module, {}, {"replay", "{lib}", "{session}"}, 70,
            called + " in process of samples 0..256\n"},
        {prefix, module, AtOpen, {"info", "{lib}"}, 70, called + " in open\n"},
        {prefix, module, AtOpen, {"lv2", "{lib}", "{dir}/bundle.lv2"}, 70, called + " in open\n",
            {}, {"bundle.lv2/manifest.ttl"}},
        {prefix, module, {},
            {"validate", "{lib}", "--only", "^abi$", "--json", "--junit", "{dir}/out.xml"}, 2,
            called + " in process of samples 0..64"},
    };
    for (HostileCase& row : rows)
        row.targets = targets;
    return rows;
}

#if defined(_WIN32)
const char QuickExitWhileLoading[] =
    "modhost: cannot load {lib}: it ended the process with code 3 while loading\n";
#else
const char QuickExitWhileLoading[] =
    "modhost: cannot load {lib}: it called _exit(3) while loading\n";
#endif

std::vector<HostileCase> hostileCases()
{
    std::vector<HostileCase> rows;
    // A name of its own for each: prefix and command (kept where no growth
    // moves them).
    static std::list<std::string> names;
    auto add = [&rows](const std::vector<HostileCase>& more, const char* prefix) {
        for (const HostileCase& row : more) {
            rows.push_back(row);
            names.push_back(std::string(prefix) + "_" + row.arguments[0]);
            rows.back().name = names.back().c_str();
        }
    };
    // An exit in a call: exit(0), _exit(3) and the module's own fault
    // handler exiting with 0.
    add(exitRows("Exit", "exits-in-call", "called exit(0)"), "Exit");
    add(exitRows("QuickExit", "quick-exits-in-call", "called _exit(3)"), "QuickExit");
    add(exitRows("FaultHandlerExit", "exits-in-fault-handler", "called exit(0)"),
        "FaultHandlerExit");
    // Ends no code in the process can catch: the exit system call made
    // directly (through the C library's syscall, and int 0x80), and SIGKILL;
    // modhost's watcher tells them.
    // On Windows the system's own NtTerminateProcess, found by name.
    add(exitRows("SystemCallExit", "exits-by-system-call", "ended the process with code 3"),
        "SystemCallExit");
    add(exitRows("Int80Exit", "exits-by-int-0x80", "ended the process with code 5", false),
        "Int80Exit");
    add(exitRows("KilledItself", "kills-itself", "ended the process by signal 9 (Killed)", false),
        "KilledItself");
    static const HostileCase more[] = {
        // ... and while it loads or unloads: the library's failure to.
        {"ExitWhileLoading", "exits-in-call", AtLoad, {"info", "{lib}"}, 66,
            "modhost: cannot load {lib}: it called exit"},
        // Before the library's imports can be pointed at modhost on Windows,
        // _exit in the attach notification is the system's: the watcher tells
        // it.
        {"QuickExitWhileLoading", "quick-exits-in-call", AtLoad, {"info", "{lib}"}, 66,
            QuickExitWhileLoading},
        {"ExitWhileUnloading", "exits-in-call", AtUnload,
            {"render", "{lib}", "--frames", "1000", "--out", Wav}, 66,
            "modhost: cannot unload {lib}: it called exit(0) while unloading", {"out.wav"}},
        {"SystemCallExitWhileLoading", "exits-by-system-call", AtLoad, {"info", "{lib}"}, 66,
            "modhost: cannot load {lib}: it ended the process with code 3 while loading\n"},
        {"SystemCallExitWhileUnloading", "exits-by-system-call", AtUnload,
            {"record", "{lib}", "{dir}/out.session", "--frames", "1000"}, 66,
            "modhost: cannot unload {lib}: it ended the process with code 3 while unloading\n",
            {"out.session"}},
        {"KilledWhileLoading", "kills-itself", AtLoad, {"lv2", "{lib}", "{dir}/bundle.lv2"}, 66,
            "modhost: cannot load {lib}: it ended the process by signal 9 (Killed) while loading\n",
            {}, {"bundle.lv2/manifest.ttl"}, false},
        // A load or an unload that never ends (on Windows the attach and
        // detach notifications, the loader's lock held).
        {"LoopWhileLoading", "loops-in-notification", AtLoad, {"info", "{lib}", "--timeout", "1"},
            66, "modhost: cannot load {lib}: the load did not end within 1 s\n"},
        {"LoopWhileLoadingAgain", "loops-in-notification", AtLoad,
            {"info", "{lib}", "--timeout", "1"}, 66,
            "modhost: cannot load {lib}: the load did not end within 1 s\n"},
        {"LoopWhileUnloading_info", "loops-in-notification", AtUnload,
            {"info", "{lib}", "--timeout", "1"}, 66,
            "modhost: cannot unload {lib}: the unload did not end within 1 s\n"},
        {"LoopWhileUnloading_render", "loops-in-notification", AtUnload,
            {"render", "{lib}", "--frames", "1000", "--out", Wav, "--timeout", "1"}, 66,
            "modhost: cannot unload {lib}: the unload did not end within 1 s\n", {"out.wav"}},
        {"LoopWhileUnloading_record", "loops-in-notification", AtUnload,
            {"record", "{lib}", "{dir}/out.session", "--timeout", "1"}, 66,
            "modhost: cannot unload {lib}: the unload did not end within 1 s\n", {"out.session"}},
        {"LoopWhileUnloading_replay", "loops-in-notification", AtUnload,
            {"replay", "{lib}", "{session}", "--timeout", "1"}, 66,
            "modhost: cannot unload {lib}: the unload did not end within 1 s\n"},
        {"LoopWhileUnloading_validate", "loops-in-notification", AtUnload,
            {"validate", "{lib}", "--only", "^descriptor$", "--json={dir}/out.json", "--timeout",
                "1"},
            66, "modhost: cannot unload {lib}: the unload did not end within 1 s\n", {"out.json"}},
        {"LoopWhileUnloading_lv2", "loops-in-notification", AtUnload,
            {"lv2", "{lib}", "{dir}/bundle.lv2", "--timeout", "1"}, 66,
            "modhost: cannot unload {lib}: the unload did not end within 1 s\n", {},
            {"bundle.lv2/manifest.ttl"}},
        // A crash or a hang halfway: the earlier file stays, nothing else.
        {"CrashMidRender", "crashes-in-call", Mid,
            {"render", "{lib}", "--frames", "100000", "--out", Wav}, 70,
            "modhost: the module crashed in process of samples 50176..51200: ", {"out.wav"}},
        {"CrashMidRecord", "crashes-in-call", Mid,
            {"record", "{lib}", "{dir}/out.session", "--frames", "100000"}, 70,
            "modhost: the module crashed in process of samples 50176..51200: ", {"out.session"}},
        {"HangMidRender", "hangs-in-call", Mid,
            {"render", "{lib}", "--frames", "100000", "--out", Wav, "--out", "{dir}/out.csv",
                "--timeout", "1"},
            70,
            "modhost: the module did not return from process of samples 50176..51200 within 1 s",
            {"out.wav", "out.csv"}},
        // The module's standard output and error closed at load: its prints
        // land in none of modhost's files, and modhost's own output is whole.
        {"ClosedStandardDescriptors_render", "closes-standard-descriptors", {},
            {"render", "{lib}", "--frames", "3"}, 0, "sample,delay time\n0,0.00999999978\n"},
        // Every descriptor closed and opened on a file of the module's: what
        // modhost would write lands there, so it fails rather than succeed.
        {"ClosedEveryDescriptor", "closes-all-descriptors", {{"SEP_HOSTILE_SINK", "{dir}/sink"}},
            {"render", "{lib}", "--frames", "3000", "--out", Wav}, 74, "", {"out.wav"}},
    };
    for (const HostileCase& row : more)
        rows.push_back(row);
    return rows;
}

const std::vector<HostileCase>& allHostileCases()
{
    static const std::vector<HostileCase> rows = hostileCases();
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileModule, ::testing::ValuesIn(allHostileCases()), septest::RowName());

// The module's prints after it closed descriptors 1 and 2 reach none of
// modhost's files: its WAV, its reports and its standard output are its own.
TEST(HostileModules, ClosedStandardDescriptorsMoveNoOutput)
{
    const Folder folder("modhost-hostile-closed");
    const std::string library = hostileLibrary("closes-standard-descriptors");
    const septest::ProgramRun render = modhost({"render", library, "--frames", "3000", "--out",
        "delay time=" + (folder / "out.wav"), "--out", folder / "rest.csv"});
    EXPECT_EQ(0, render.exitCode) << render.err;
    const std::string wav = readFile(folder / "out.wav");
    EXPECT_EQ(58u + 3000u * 4u, wav.size());
    EXPECT_EQ(septest::standardFloatWavHeader(3000, 44100), wav.substr(0, 58));
    EXPECT_EQ(std::string::npos, wav.find("hostile module"));
    const septest::ProgramRun validate = modhost(
        {"validate", library, "--only", "^descriptor$", "--json", "--junit", folder / "r.xml"});
    EXPECT_EQ(0, validate.exitCode) << validate.out << validate.err;
    EXPECT_EQ("", septest::jsonProblem(validate.out)) << validate.out;
    const std::string junit = readFile(folder / "r.xml");
    EXPECT_EQ("", septest::xmlTextProblem(junit)) << junit;
    EXPECT_EQ(std::string::npos, junit.find("hostile module"));
    EXPECT_EQ(std::string::npos, validate.out.find("hostile module"));
}

// A module that takes the current folder elsewhere at load moves none of
// modhost's relative paths.
TEST(HostileModules, ChangedFolderMovesNoRelativePath)
{
    const Folder elsewhere("modhost-hostile-elsewhere");
    const Folder here("modhost-hostile-here");
    const Environment set(Env{{"SEP_HOSTILE_FOLDER", elsewhere.path}});
    const std::string library = hostileLibrary("changes-folder");
    const std::vector<std::vector<std::string>> commands = {
        {"render", library, "--frames", "100", "--out", "delay time=" + (here / "out.wav")},
        {"record", library, here / "out.session", "--frames", "100"},
        {"validate", library, "--only", "^descriptor$", "--json=" + (here / "out.json"), "--junit",
            here / "out.xml"},
        {"lv2", library, here / "out.lv2"},
        {"replay", library, recordedSession()},
    };
    for (const std::vector<std::string>& command : commands) {
        const septest::ProgramRun run = modhost(command);
        EXPECT_EQ(0, run.exitCode) << command[0] << ": " << run.out << run.err;
    }
    EXPECT_FALSE(readFile(here / "out.wav").empty());
    EXPECT_FALSE(readFile(here / "out.session").empty());
    EXPECT_FALSE(readFile(here / "out.json").empty());
    EXPECT_FALSE(readFile(here / "out.xml").empty());
    EXPECT_FALSE(readFile(here / "out.lv2/manifest.ttl").empty());
    EXPECT_TRUE(elsewhere.entries().empty()) << elsewhere.entries()[0];
}

// Every process a module starts ends with the command, however it is
// started: validate reports its checks as they end though the module's
// processes hold the result pipe, and none of them is left.
TEST(HostileModules, ProcessesTheModuleStartsEndWithTheCommand)
{
    const Folder folder("modhost-hostile-processes");
    const std::string pids = folder / "pids";
    Env environment = {{"SEP_HOSTILE_PIDS", pids}};
#if defined(_WIN32)
    // A process that stays: a modhost whose module hangs in its first block.
    environment.emplace_back("SEP_HOSTILE_CHILD",
        "\"" + septest::modhostPath() + "\" render \"" + hostileLibrary("hangs-in-call") +
            "\" --timeout 100000");
#endif
    const Environment set(environment);
    const std::string library = hostileLibrary("starts-a-process");
    const septest::ProgramRun info = modhost({"info", library});
    EXPECT_EQ(0, info.exitCode) << info.err;
    expectProcessesEnded(pids, 1);
    const septest::ProgramRun validate =
        modhost({"validate", library, "--only", "^(descriptor|abi)$", "--json", "--timeout", "60"});
    EXPECT_EQ(0, validate.exitCode) << validate.out << validate.err;
    const auto verdicts = septest::verdictsOf(validate.out);
    EXPECT_EQ(2u, verdicts.size()) << validate.out;
    for (const auto& verdict : verdicts)
        EXPECT_EQ("passed", verdict.second) << verdict.first;
    expectProcessesEnded(pids, 2);
#if !defined(_WIN32)
    // A pipe the module's process holds ends with modhost too.
    const septest::ProgramRun counted = septest::runProgram("/usr/bin/timeout",
        {"60", "/bin/sh", "-c", "\"$0\" render \"$1\" --frames 10 | wc -l", septest::modhostPath(),
            library});
    EXPECT_EQ(0, counted.exitCode) << counted.err;
    EXPECT_EQ("11", counted.out.substr(0, counted.out.find_first_of(" \n")));
    // One in a session of its own, whose parent has ended: nobody's child.
    const Environment session(Env{{"SEP_HOSTILE_SESSION", "1"}});
    const septest::ProgramRun render = modhost({"render", library, "--frames", "10"});
    EXPECT_EQ(0, render.exitCode) << render.err;
    expectProcessesEnded(pids, 5);
#endif
}

// An output that names the library, by its path or another one, is refused
// before anything is written, and the library stays whole.
TEST(HostileModules, AnOutputIsNeverTheLibrary)
{
    const Folder folder("modhost-hostile-library");
    const std::string library = folder / "Module.sep";
    const std::string bytes = readFile(septest::ourLibrary());
    writeFile(library, bytes);
    const std::string link = folder / "link.sep";
#if defined(_WIN32)
    CreateHardLinkA(link.c_str(), library.c_str(), nullptr);
#else
    ::link(library.c_str(), link.c_str());
#endif
    for (const std::string& target : {library, link}) {
        for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
                 {"render", library, "--out", "delay time=" + target},
                 {"render", library, "--out", target}, {"record", library, target},
                 {"validate", library, "--only", "^descriptor$", "--junit", target}}) {
            const septest::ProgramRun run = modhost(command);
            EXPECT_EQ(64, run.exitCode) << command[0] << " " << target << ": " << run.err;
            EXPECT_NE(std::string::npos,
                run.err.find(target + " is the library itself: modhost does not write over it"))
                << run.err;
        }
    }
    EXPECT_TRUE(readFile(library) == bytes) << "the library was written";
    EXPECT_TRUE(folder.temporaries().empty());
}

// A stream file must be a regular file: a device never ends.
TEST(HostileModules, AStreamFileIsARegularFile)
{
#if defined(_WIN32)
    const std::string zero = "Z:\\dev\\zero";
#else
    const std::string zero = "/dev/zero";
#endif
    const septest::ProgramRun run =
        modhost({"render", septest::ourLibrary(), "--set", "BPM=file:" + zero});
    EXPECT_EQ(66, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(zero + ": cannot be read: it is not a regular file"))
        << run.err;
}

// A session of 100 MB of idle lines is refused at the first request too
// many, with its line, in bounded memory; a session with a word of 100 MB,
// a NUL and an escape sequence is named in a short, escaped excerpt.
TEST(HostileSessions, AreRefusedBoundedAndQuotedSafely)
{
    const Folder folder("modhost-hostile-sessions");
    const std::string idle = folder / "idle.session";
    {
        std::string text = "modhost-session 2\ncreate\n";
        text.reserve(100u << 20);
        while (text.size() < (100u << 20))
            text += "idle\n";
        writeFile(idle, text);
    }
    const septest::ProgramRun run = modhost({"replay", septest::ourLibrary(), idle});
    EXPECT_EQ(66, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos,
        run.err.find(idle + ":2097154: more than 2097152 requests: replay reads at most that many"))
        << run.err;
    if (run.peakKiB >= 0) {
        EXPECT_LT(run.peakKiB, 1024L * 1024L) << "KiB resident at the peak";
    }
    std::remove(idle.c_str());

    const std::string word = folder / "word.session";
    writeFile(word, "modhost-session 2\ncreate\n\x1b[31m" + std::string(100u << 20, 'w') + "\n");
    const septest::ProgramRun quoted = modhost({"replay", septest::ourLibrary(), word});
    EXPECT_EQ(66, quoted.exitCode) << quoted.err;
    EXPECT_LT(quoted.err.size(), 400u) << quoted.err.substr(0, 400);
    EXPECT_EQ(std::string::npos, quoted.err.find('\x1b'));
    EXPECT_NE(std::string::npos, quoted.err.find("control byte 0x1b at column 1")) << quoted.err;
    writeFile(word, std::string("modhost-session 2\ncreate\nopen\0", 30) + std::string(1000, 'w'));
    const septest::ProgramRun nul = modhost({"replay", septest::ourLibrary(), word});
    EXPECT_EQ(66, nul.exitCode) << nul.err;
    EXPECT_NE(std::string::npos, nul.err.find(":3: a control byte 0x00 at column 5")) << nul.err;
    std::remove(word.c_str());
}

#if defined(_WIN32)
const char Hidden[] = "";
unsigned long ownProcess() { return GetCurrentProcessId(); }
void makeFolder(const std::string& path) { _mkdir(path.c_str()); }
#else
const char Hidden[] = ".";
unsigned long ownProcess() { return static_cast<unsigned long>(getpid()); }
void makeFolder(const std::string& path) { mkdir(path.c_str(), 0755); }
#endif

// What a modhost ended without cleaning up (SIGKILL, TerminateProcess, a
// power loss) left beside an output goes at the next run for the same
// output: only leftovers of processes that no longer run, only for that
// output, and only names of modhost's own form.
TEST(InterruptedWrites, TheNextRunSweepsLeftoversOfEndedRuns)
{
    struct Leftover {
        std::string name;
        bool folder;
        bool gone;
    };
    const std::string dead = "999999999"; // beyond every system's process numbers
    const std::string live = std::to_string(ownProcess());
    const std::string temporary = std::string(Hidden) + "out.wav.modhost-";
    const std::vector<Leftover> leftovers = {
        {temporary + dead + "-1.tmp", false, true},
        {temporary + dead + "-27.tmp", false, true},
        {temporary + live + "-1.tmp", false, false}, // a run still writing
        {temporary + "x-1.tmp", false, false},
        {temporary + dead + "-1.tmp.keep", false, false},
        {std::string(Hidden) + "other.wav.modhost-" + dead + "-1.tmp", false, false},
        {"b.lv2.partial-" + dead, true, true},
        {"b.lv2.old-" + dead, true, true},
        {"b.lv2.partial-" + live, true, false},
        {"b.lv2.partial-" + dead + "x", true, false},
        {"c.lv2.partial-" + dead, true, false},
    };
    const Folder folder("modhost-leftovers");
    for (const Leftover& leftover : leftovers) {
        if (!leftover.folder) {
            writeFile(folder / leftover.name, Earlier);
            continue;
        }
        makeFolder(folder / leftover.name);
        writeFile(folder / leftover.name + Separator + "manifest.ttl", Earlier);
    }
    const septest::ProgramRun render = modhost({"render", septest::ourLibrary(), "--frames", "100",
        "--out", "delay time=" + (folder / "out.wav")});
    EXPECT_EQ(0, render.exitCode) << render.err;
    const septest::ProgramRun lv2 = modhost({"lv2", septest::ourLibrary(), folder / "b.lv2"});
    EXPECT_EQ(0, lv2.exitCode) << lv2.err;
    EXPECT_NE(Earlier, readFile(folder / "b.lv2" + Separator + "manifest.ttl"));
    for (const Leftover& leftover : leftovers) {
        const std::string file = folder / leftover.name +
            (leftover.folder ? Separator + std::string("manifest.ttl") : "");
        EXPECT_EQ(leftover.gone ? "" : Earlier, readFile(file))
            << leftover.name << (leftover.gone ? " was left" : " was taken");
    }
}

// A folder made on the way to an output goes with all it holds, as its
// temporary files do, when modhost ends before it is released.
TEST(InterruptedWrites, AHeldFolderGoesWithAllItHolds)
{
    const Folder folder("modhost-held");
    const std::vector<std::pair<std::string, bool>> cases = {{"held", false}, {"released", true}};
    for (const auto& held : cases) {
        const std::string path = folder / held.first;
        makeFolder(path);
        makeFolder(path + Separator + "inner");
        writeFile(path + Separator + "a.ttl", Earlier);
        writeFile(path + Separator + "inner" + Separator + "b.ttl", Earlier);
        modhost::holdTemporaryPath(path, true);
        if (held.second)
            modhost::releaseTemporaryPath(path);
    }
    modhost::removeTemporaryOutputs();
    EXPECT_EQ(std::vector<std::string>{"released"}, folder.entries());
    EXPECT_EQ(Earlier, readFile(folder / "released" + Separator + "inner" + Separator + "b.ttl"));
}

#if !defined(_WIN32)

// modhost's own address space too small for the session: out of memory has
// an exit code of its own, never "differs".
TEST(HostileSessions, OutOfMemoryHasItsOwnExitCode)
{
    const Folder folder("modhost-hostile-memory");
    const std::string idle = folder / "idle.session";
    std::string text = "modhost-session 2\ncreate\n";
    for (int i = 0; i < 2000000; ++i)
        text += "idle\n";
    writeFile(idle, text);
    const septest::ProgramRun run = septest::runProgram("/bin/sh",
        {"-c", "ulimit -v 200000 && exec \"$0\" replay \"$1\" \"$2\"", septest::modhostPath(),
            septest::ourLibrary(), idle});
    EXPECT_EQ(71, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("modhost replay: out of memory")) << run.err;
}

// Bytes the process and those it started have written so far, as the
// system counts them (modhost's watcher writes nothing itself).
uint64_t bytesWritten(pid_t process)
{
    const std::string folder = "/proc/" + std::to_string(process);
    const std::string io = readFile(folder + "/io");
    const size_t at = io.find("wchar: ");
    uint64_t bytes = at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
    std::istringstream children(
        readFile(folder + "/task/" + std::to_string(process) + "/children"));
    for (pid_t child = 0; children >> child;)
        bytes += bytesWritten(child);
    return bytes;
}

// A render ended by a signal halfway leaves the earlier file and nothing
// else; its header claimed nothing, for the file never took its place. So
// does SIGKILL, which no process can catch: the temporary file has no name
// until it is complete.
class InterruptedRender : public ::testing::TestWithParam<int> { };

TEST_P(InterruptedRender, LeavesTheEarlierFileAndNoTemporaryOne)
{
    const int signal = GetParam();
    const Folder folder("modhost-interrupted-" + std::to_string(signal));
    const std::string out = folder / "out.wav";
    writeFile(out, Earlier);
    const std::string program = septest::modhostPath();
    const std::string library = septest::ourLibrary();
    const std::string pin = "delay time=" + out;
    const pid_t child = fork();
    if (child == 0) {
        execl(program.c_str(), program.c_str(), "render", library.c_str(), "--frames", "400000000",
            "--block", "65536", "--out", pin.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once it has written a few megabytes, the render is well under way.
    bool writing = false;
    for (int waited = 0; waited < 30000 && !writing; waited += 10) {
        writing = bytesWritten(child) > 4000000;
        usleep(10 * 1000);
    }
    EXPECT_TRUE(writing) << "the render wrote nothing";
    // What modhost's process started (its working process), which must end
    // with it.
    const std::string started =
        readFile("/proc/" + std::to_string(child) + "/task/" + std::to_string(child) + "/children");
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    std::istringstream processes(started);
    for (unsigned long process = 0; processes >> process;)
        EXPECT_TRUE(ended(process)) << "process " << process << " outlived modhost";
    EXPECT_EQ(Earlier, readFile(out));
    EXPECT_TRUE(folder.temporaries().empty()) << folder.temporaries()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedRender, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGKILL));

// A full disk, on a small file system in a private mount namespace: every
// output that does not fit fails with the system's reason, and the earlier
// file stays.
TEST(InterruptedWrites, AFullDiskLeavesTheEarlierFile)
{
    const septest::ProgramRun probe = septest::runProgram("/usr/bin/unshare",
        {geteuid() == 0 ? "-m" : "-rm", "/bin/sh", "-c", "mount -t tmpfs -o size=256k tmpfs /mnt"});
    if (probe.exitCode != 0)
        GTEST_SKIP() << "no private mount namespace with a tmpfs here (unshare -m: " << probe.err
                     << "): the full-disk case is not run";
    const std::string script =
        "mount -t tmpfs -o size=256k tmpfs /mnt && cd /mnt && printf 'an earlier file' > out.wav "
        "&& cp out.wav out.session && cp out.wav out.json && cp out.wav out.xml && "
        "\"$0\" render \"$1\" --frames 100000 --out 'delay time=out.wav'; echo render $?; "
        "\"$0\" record \"$1\" out.session --frames 100000 --set BPM=ramp:60:180; echo record $?; "
        "\"$0\" validate \"$1\" --only '^descriptor$' --json=out.json --junit out.xml "
        "--seed 1 > /dev/null; echo validate $?; "
        "dd if=/dev/zero of=filler bs=1k count=10000 2>/dev/null; "
        "\"$0\" validate \"$1\" --only '^descriptor$' --json=out.json --junit out.xml "
        "> /dev/null; echo full-validate $?; "
        "for f in out.wav out.session out.json out.xml; do printf '%s=' $f; head -c 15 $f; echo; "
        "done; ls -a";
    const septest::ProgramRun run = septest::runProgram("/usr/bin/unshare",
        {geteuid() == 0 ? "-m" : "-rm", "/bin/sh", "-c", script, septest::modhostPath(),
            septest::ourLibrary()});
    EXPECT_NE(std::string::npos, run.out.find("render 74\n")) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("record 74\n")) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("validate 0\n")) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("full-validate 74\n")) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("out.wav=an earlier file\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("out.session=an earlier file\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("out.json=an earlier file\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find(".modhost-")) << run.out;
    EXPECT_NE(std::string::npos, run.err.find("No space left on device")) << run.err;
}

#else

// A render ended by TerminateProcess halfway, which no process can catch,
// leaves the earlier file and nothing else: the temporary file is marked for
// deletion until it is complete, and goes with modhost's last handle.
TEST(InterruptedWrites, TerminateProcessLeavesTheEarlierFile)
{
    const Folder folder("modhost-terminated");
    const std::string out = folder / "out.wav";
    writeFile(out, Earlier);
    std::string command = "\"" + septest::modhostPath() + "\" render \"" + septest::ourLibrary() +
        "\" --frames 400000000 --block 65536 --out \"delay time=" + out + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessA(
        nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
    // Once its temporary file holds a few megabytes, the render is well under
    // way.
    bool writing = false;
    for (int waited = 0; waited < 30000 && !writing; waited += 10) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder / "out.wav.modhost-*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            writing = found.nFileSizeHigh > 0 || found.nFileSizeLow > 4000000;
            FindClose(search);
        }
        Sleep(10);
    }
    EXPECT_TRUE(writing) << "the render wrote no temporary file";
    TerminateProcess(started.hProcess, 9);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.hProcess, 30000));
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    EXPECT_EQ(Earlier, readFile(out));
    // The system removes the file as it closes the ended process's handles.
    for (int waited = 0; waited < 5000 && !folder.temporaries().empty(); waited += 10)
        Sleep(10);
    EXPECT_TRUE(folder.temporaries().empty()) << folder.temporaries()[0];
}

// What Windows offers here in place of the Linux cases above, and why not.
TEST(InterruptedWrites, ASignalLeavesTheEarlierFile)
{
    GTEST_SKIP() << "no signal to send under Wine: Ctrl-C reaches a console modhost.exe does not "
                    "have here (the Linux build runs SIGTERM, SIGINT, SIGHUP and SIGKILL; "
                    "TerminateProcess is run above)";
}

TEST(InterruptedWrites, AFullDiskLeavesTheEarlierFile)
{
    GTEST_SKIP() << "no private mount namespace for Wine's server, which opens the files: the "
                    "full-disk case runs in the Linux build (Z:\\dev\\full is tested as a "
                    "device written directly)";
}

#endif

// A WAV file past 2 GiB (large-file support), up to the frames a WAV holds.
TEST(InterruptedWrites, AWavFilePastTwoGibibytesIsWhole)
{
    constexpr uint64_t Frames = 540000000; // 2,160,000,058 bytes
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(".", error);
    if (error || space.available < Frames * 4 + (1u << 30))
        GTEST_SKIP() << "less than 3 GiB free here: the 2 GiB render is not run";
    const std::string out = "modhost-large.wav";
    const septest::ProgramRun run = modhost({"render", septest::ourLibrary(), "--frames",
        std::to_string(Frames), "--block", "1048576", "--out", "delay time=" + out});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(58 + Frames * 4, std::filesystem::file_size(out, error)) << error.message();
    FILE* file = std::fopen(out.c_str(), "rb");
    char header[58] = {};
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(58u, std::fread(header, 1, sizeof header, file));
    std::fclose(file);
    EXPECT_EQ(septest::standardFloatWavHeader(static_cast<uint32_t>(Frames), 44100),
        std::string(header, sizeof header));
    std::remove(out.c_str());
}

} // namespace
