// The shell driven as an LV2 host drives it, by a host that watches it:
// every allocation, lock and system call of run() is counted (the calls that
// reach the kernel by a seccomp filter on the audio thread, which traps all
// but the futex), the helper is stopped, killed and crashed under it, and
// the host's log is kept.
//
//   bridge_shell_tests BUNDLE FAULTY
//
// BUNDLE is the tempo module's bundle, written by modhost lv2 beforehand;
// FAULTY the build's folder of faulty module libraries, which broken copies
// of the bundle are made with.
#include "ShellHost.h"
#include "support/ExpectedDelayTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace shelltest;

std::string bundle;
// A bundle of a Windows library, whose helper runs under Wine: a fault in
// the module ends it with exit code 3 rather than the signal.
bool windowsBundle = false;

// The tempo module's ports, as modhost lv2 numbers them.
enum Port : uint32_t { BpmPort, QuantizePort, DottedPort, DelayPort, UpdatesPort };

// One instance of the bundle's plug-in with its buffers connected.
class Plugin {
public:
    explicit Plugin(const std::string& from = bundle)
        : instance(from)
    {
        if (!instance.ready())
            return;
        instance.connect(BpmPort, bpm);
        instance.connect(QuantizePort, &quantize);
        instance.connect(DottedPort, &dotted);
        instance.connect(DelayPort, delay);
        instance.connect(UpdatesPort, updates.data());
        instance.activate();
    }

    bool ready() const { return instance.ready(); }
    // A pin update on the atom port, which run() empties again.
    void addUpdate(int64_t frame, std::vector<int32_t> words) { updates.update(frame, words); }
    void run(uint32_t frames = Block)
    {
        instance.run(frames);
        updates.clear();
    }

    float bpm[Block] = {};
    float quantize = 2.0f; // 1/4 note
    float dotted = 0.0f;
    float delay[Block] = {};

private:
    ShellInstance instance;
    AtomSequence updates;
};

// The helper of the newest instance: the newest child of this process.
pid_t newestChild()
{
    pid_t newest = -1;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == getpid() && state != 'Z' && pid > newest)
            newest = pid;
    }
    closedir(proc);
    return newest;
}

TEST(Shell, RunMakesNoAllocationLockOrSystemCallButTheFutex)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.ready());
    plugin.run(); // the first run sends every control and reads the thread's scheduling
    float last = 0.0f;
    const RunCounts counts = watchedRuns([&] {
        for (int block = 0; block < 2000; ++block) {
            for (uint32_t i = 0; i < Block; ++i)
                plugin.bpm[i] = 60.0f + static_cast<float>((block * Block + i) % 200);
            plugin.quantize = static_cast<float>(block / 100 % 7);
            plugin.run();
        }
        plugin.quantize = 2.0f;
        plugin.bpm[Block - 1] = 120.0f;
        plugin.run();
        last = plugin.delay[Block - 1];
    });
    ASSERT_TRUE(counts.filtered) << "the system refused the seccomp filter";
    EXPECT_TRUE(counts.none()) << counts.text();
    EXPECT_EQ(septest::expectedDelayTime(120.0f, 2, 0), last);
    EXPECT_TRUE(logLines.empty()) << logLines.front();
}

// While the module sleeps and neither its inputs nor its controls change,
// the shell answers alone: a stopped helper is not noticed. A change wakes
// the helper again.
TEST(Shell, ASleepingModuleCostsNoRoundTrip)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.ready());
    for (float& sample : plugin.bpm)
        sample = 100.0f;
    for (int block = 0; block < 20; ++block)
        plugin.run(); // steady inputs: the module asks to sleep after a block size
    const pid_t helper = newestChild();
    ASSERT_GT(helper, 0);
    kill(helper, SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    for (int block = 0; block < 200; ++block)
        plugin.run();
    const auto held = std::chrono::steady_clock::now() - start;
    kill(helper, SIGCONT);
    EXPECT_LT(held, std::chrono::milliseconds(100));
    EXPECT_EQ(septest::expectedDelayTime(100.0f, 2, 0), plugin.delay[0]);
    plugin.dotted = 1.0f;
    plugin.run();
    EXPECT_EQ(septest::expectedDelayTime(100.0f, 2, 1), plugin.delay[0]);
    EXPECT_TRUE(logLines.empty());
}

// A pin update on the atom port reaches the module at its own frame: the
// delay before it is a quarter note's, from it on an eighth's (or, with the
// status given, whatever the update says). Frames outside the run are
// clamped into it.
struct UpdateCase {
    const char* name;
    int64_t eventFrame;
    std::vector<int32_t> words; // pin, value[, status]
    uint32_t firstChangedFrame;
    float after;
};

class AtomUpdate : public ::testing::TestWithParam<UpdateCase> { };

TEST_P(AtomUpdate, ReachesTheModuleAtItsFrame)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.ready());
    for (float& sample : plugin.bpm)
        sample = 120.0f;
    plugin.run();
    plugin.addUpdate(GetParam().eventFrame, GetParam().words);
    plugin.run();
    const float before = septest::expectedDelayTime(120.0f, 2, 0);
    for (uint32_t frame = 0; frame < Block; ++frame) {
        ASSERT_EQ(
            frame < GetParam().firstChangedFrame ? before : GetParam().after, plugin.delay[frame])
            << "frame " << frame;
    }
    EXPECT_TRUE(logLines.empty());
}

const UpdateCase updateCases[] = {
    {"AtTheFirstFrame", 0, {1, 3}, 0, septest::expectedDelayTime(120.0f, 3, 0)},
    {"AtTheSecondFrame", 1, {1, 3}, 1, septest::expectedDelayTime(120.0f, 3, 0)},
    {"Midway", 100, {1, 3}, 100, septest::expectedDelayTime(120.0f, 3, 0)},
    {"AtTheLastFrame", 255, {1, 3}, 255, septest::expectedDelayTime(120.0f, 3, 0)},
    {"PastTheEnd", 300, {1, 3}, 255, septest::expectedDelayTime(120.0f, 3, 0)},
    {"DottedWithAStatus", 17, {2, 1, 0}, 17, septest::expectedDelayTime(120.0f, 2, 1)},
};
INSTANTIATE_TEST_SUITE_P(Cases, AtomUpdate, ::testing::ValuesIn(updateCases),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// What the helper's end costs the host: nothing when it ended (the kernel
// says so through the channel), one wait of the timeout when it hangs; then
// silence, one log line that names the plug-in, the instance and the cause,
// and no more waiting. A new instance has a new helper.
struct FaultCase {
    const char* name;
    int signal;
    long longestWaitMs;
    const char* cause;
    const char* windowsCause; // where the Windows helper's differs
};

class HelperFault : public ::testing::TestWithParam<FaultCase> { };

TEST_P(HelperFault, LeavesTheHostRunningWithSilenceAndOneLogLine)
{
    logLines.clear();
    {
        Plugin plugin;
        ASSERT_TRUE(plugin.ready());
        for (uint32_t i = 0; i < Block; ++i)
            plugin.bpm[i] = 90.0f + static_cast<float>(i);
        plugin.run();
        ASSERT_NE(0.0f, plugin.delay[0]);
        kill(newestChild(), GetParam().signal);
        usleep(20000);
        const auto start = std::chrono::steady_clock::now();
        plugin.run();
        const auto first = std::chrono::steady_clock::now() - start;
        EXPECT_LT(first, std::chrono::milliseconds(GetParam().longestWaitMs));
        const auto later = std::chrono::steady_clock::now();
        for (int block = 0; block < 100; ++block)
            plugin.run();
        EXPECT_LT(std::chrono::steady_clock::now() - later, std::chrono::milliseconds(50));
        for (const float sample : plugin.delay)
            ASSERT_EQ(0.0f, sample);
        ASSERT_EQ(1u, logLines.size());
        EXPECT_NE(std::string::npos, logLines[0].find("outputs silence")) << logLines[0];
        const char* cause = windowsBundle && GetParam().windowsCause != nullptr
            ? GetParam().windowsCause
            : GetParam().cause;
        EXPECT_NE(std::string::npos, logLines[0].find(cause)) << logLines[0];
        EXPECT_NE(std::string::npos, logLines[0].find("urn:sep:module:")) << logLines[0];
        EXPECT_NE(std::string::npos, logLines[0].find("(instance ")) << logLines[0];
        EXPECT_NE(std::string::npos, logLines[0].find(bundle + "/Module.sep")) << logLines[0];
    }
    // At cleanup the shell logs how many blocks it silenced.
    ASSERT_EQ(2u, logLines.size());
    EXPECT_NE(std::string::npos, logLines[1].find("101 blocks were silence")) << logLines[1];
    logLines.clear();
    Plugin again;
    ASSERT_TRUE(again.ready());
    again.bpm[0] = 120.0f;
    again.run(1);
    EXPECT_EQ(septest::expectedDelayTime(120.0f, 2, 0), again.delay[0]);
    EXPECT_TRUE(logLines.empty());
}

// The timeout is 300 ms here (SEP_BRIDGE_TIMEOUT_MS, set by the test); a
// helper that ended is noticed well within it.
const FaultCase faultCases[] = {
    {"Killed", SIGKILL, 150, "crashed with signal 9 (SIGKILL)", nullptr},
    {"Terminated", SIGTERM, 150, "crashed with signal 15 (SIGTERM)", nullptr},
    {"Stopped", SIGSTOP, 600, "did not answer within the timeout and was ended", nullptr},
    {"Crashed", SIGSEGV, 150, "crashed with signal 11 (SIGSEGV)",
        "crashed in the module and exited with code 3"},
};
INSTANTIATE_TEST_SUITE_P(Cases, HelperFault, ::testing::ValuesIn(faultCases),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// On a real-time thread a helper that hangs costs one block's deadline, the
// block's duration: the block is silence, later blocks do not wait, and
// once the helper answers again the plug-in plays on.
TEST(Shell, AHungHelperCostsARealTimeHostOneDeadline)
{
    logLines.clear();
    Plugin plugin;
    ASSERT_TRUE(plugin.ready());
    bool scheduled = false;
    std::chrono::steady_clock::duration first{}, later{};
    bool silent = true;
    int blocksToRecover = -1;
    pid_t helper = -1;
    std::thread([&] {
        sched_param parameter{};
        parameter.sched_priority = 10;
        scheduled = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
        if (!scheduled)
            return;
        int block = 0;
        const auto play = [&] {
            for (uint32_t i = 0; i < Block; ++i)
                plugin.bpm[i] = 60.0f + static_cast<float>((block * 7 + i) % 200);
            ++block;
            plugin.run();
        };
        for (int i = 0; i < 10; ++i)
            play();
        helper = newestChild();
        kill(helper, SIGSTOP);
        const auto start = std::chrono::steady_clock::now();
        play();
        first = std::chrono::steady_clock::now() - start;
        const auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            play();
            for (const float sample : plugin.delay)
                silent = silent && sample == 0.0f;
        }
        later = std::chrono::steady_clock::now() - next;
        kill(helper, SIGCONT);
        for (int i = 0; i < 200 && blocksToRecover < 0; ++i) {
            usleep(1000);
            play();
            if (plugin.delay[Block - 1] != 0.0f)
                blocksToRecover = i;
        }
    }).join();
    if (!scheduled)
        GTEST_SKIP() << "the system refuses SCHED_FIFO to this test";
    EXPECT_LT(first, std::chrono::milliseconds(100)); // the deadline is 5.33 ms
    EXPECT_LT(later, std::chrono::milliseconds(50));
    EXPECT_TRUE(silent);
    EXPECT_GE(blocksToRecover, 0) << "the plug-in stayed silent after the helper went on";
    ASSERT_EQ(1u, logLines.size());
    EXPECT_NE(std::string::npos, logLines[0].find("missed its deadline of 5.33 ms")) << logLines[0];
    EXPECT_EQ(SCHED_FIFO, sched_getscheduler(helper)) << "the helper does not take on SCHED_FIFO";
}

// Bundles to break: copies of the test's bundle in a folder of this run.
std::string scratch()
{
    static const std::string folder = [] {
        const std::string path = "/tmp/sep-bridge-shell-test-" + std::to_string(getpid());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

std::string faultyLibraries; // the build's faulty/ folder, the second argument

std::string copyBundle(const std::string& name)
{
    const std::string copy = scratch() + "/" + name;
    std::filesystem::remove_all(copy);
    std::filesystem::copy(bundle, copy);
    return copy;
}

// A bundle that cannot run fails instantiate, as a host can see, and the
// one log line names the file and what is wrong with it.
struct BrokenBundleCase {
    const char* name;
    void (*breakIt)(const std::string& copy);
    const char* file; // in the copy; null: the bundle's helper
    const char* says;
    const char* windowsSays; // where the Windows helper's differs
};

const char* helperFile() { return windowsBundle ? "sep-bridge-helper.exe" : "sep-bridge-helper"; }

class BrokenBundle : public ::testing::TestWithParam<BrokenBundleCase> { };

TEST_P(BrokenBundle, FailsInstantiateNamingTheFile)
{
    logLines.clear();
    const std::string copy = copyBundle(GetParam().name);
    GetParam().breakIt(copy);
    {
        Plugin plugin(copy);
        EXPECT_FALSE(plugin.ready());
    }
    ASSERT_EQ(1u, logLines.size());
    const std::string& line = logLines[0];
    const char* file = GetParam().file != nullptr ? GetParam().file : helperFile();
    const char* says = windowsBundle && GetParam().windowsSays != nullptr ? GetParam().windowsSays
                                                                          : GetParam().says;
    EXPECT_NE(std::string::npos, line.find(copy + "/" + file + says)) << line;
    EXPECT_NE(std::string::npos, line.find("urn:sep:module:")) << line;
    if (GetParam().file != nullptr) {
        EXPECT_EQ(std::string::npos, line.find("sep-bridge-helper")) << line;
    }
    EXPECT_EQ(-1, newestChild()) << "a helper was left behind";
}

void replaceLibrary(const std::string& copy, const char* faulty)
{
    std::filesystem::copy_file(faultyLibraries + "/" + faulty + "/Module.sep", copy + "/Module.sep",
        std::filesystem::copy_options::overwrite_existing);
}

const BrokenBundleCase brokenBundles[] = {
    {"NoHelper",
        [](const std::string& copy) { std::filesystem::remove(copy + "/" + helperFile()); },
        nullptr, ": No such file or directory", nullptr},
    {"NoLibrary", [](const std::string& copy) { std::filesystem::remove(copy + "/Module.sep"); },
        "Module.sep", ": No such file or directory", nullptr},
    {"WindowsBundleWithoutLibrary",
        [](const std::string& copy) {
            if (!windowsBundle)
                std::filesystem::rename(
                    copy + "/sep-bridge-helper", copy + "/sep-bridge-helper.exe");
            std::filesystem::remove(copy + "/Module.sep");
        },
        "Module.sep", ": No such file or directory", nullptr},
    {"UnloadableLibrary",
        [](const std::string& copy) { std::ofstream(copy + "/Module.sep") << "not a library\n"; },
        "Module.sep", ": cannot load", nullptr},
    {"NoDescriptor", [](const std::string& copy) { replaceLibrary(copy, "no-descriptor"); },
        "Module.sep", ": main gives no module", nullptr},
    {"CrashAtLoad", [](const std::string& copy) { replaceLibrary(copy, "crash-at-load"); },
        "Module.sep", " crashed with signal 11 (SIGSEGV)",
        ": cannot load"}, // Wine's loader catches a fault in a library's start
};
INSTANTIATE_TEST_SUITE_P(Cases, BrokenBundle, ::testing::ValuesIn(brokenBundles),
    [](const ::testing::TestParamInfo<BrokenBundleCase>& info) {
        return std::string(info.param.name);
    });

// The bridge's files in /dev/shm: those its names start with. Other
// programs' files come and go there meanwhile (a JACK server of a test run
// beside this one).
std::vector<std::string> sharedMemoryFiles()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("sep-bridge", 0) == 0)
            names.push_back(name);
    }
    return names;
}

// The channel has no name: nothing in /dev/shm could outlive the host,
// however it ends.
TEST(Shell, LeavesNoFileInSharedMemory)
{
    const std::vector<std::string> before = sharedMemoryFiles();
    Plugin plugin;
    ASSERT_TRUE(plugin.ready());
    plugin.bpm[0] = 120.0f;
    plugin.run(1);
    EXPECT_EQ(septest::expectedDelayTime(120.0f, 2, 0), plugin.delay[0]);
    for (const std::string& name : sharedMemoryFiles())
        EXPECT_NE(before.end(), std::find(before.begin(), before.end(), name)) << name;
}

// What a child process of this test makes of an instance, as its exit code.
enum ChildResult { ChildPassed = 0, ChildFailed = 1, ChildSkipped = 77 };
int inChild(ChildResult (*body)())
{
    const pid_t child = fork();
    if (child == 0) {
        logLines.clear();
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A full /dev/shm (4 MB, in a mount namespace of the child's own) is no
// matter: the channel's memory is not there.
TEST(Shell, RunsWithAFullSharedMemoryMount)
{
    const int result = inChild([] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=4m") != 0)
            return ChildSkipped;
        std::ofstream fill("/dev/shm/fill", std::ios::binary);
        const std::vector<char> megabyte(1 << 20, 'x');
        for (int i = 0; i < 5 && fill.write(megabyte.data(), megabyte.size()); ++i) { }
        fill.close();
        Plugin plugin;
        if (!plugin.ready()) {
            for (const std::string& line : logLines)
                std::fprintf(stderr, "%s", line.c_str());
            return ChildFailed;
        }
        plugin.bpm[0] = 120.0f;
        plugin.run(1);
        return plugin.delay[0] == septest::expectedDelayTime(120.0f, 2, 0) && logLines.empty()
            ? ChildPassed
            : ChildFailed;
    });
    if (result == ChildSkipped)
        GTEST_SKIP() << "no private mount namespace here (unshare -m or mount refused)";
    EXPECT_EQ(ChildPassed, result);
}

// Memory that cannot be reserved fails instantiate with a line that says
// so, rather than a fault when the first page is touched: here the file
// size limit refuses the reservation.
TEST(Shell, FailsInstantiateWhenTheChannelCannotBeReserved)
{
    const int result = inChild([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        Plugin plugin;
        if (!plugin.ready() && logLines.size() == 1 &&
            logLines[0].find("cannot reserve the channel's") != std::string::npos &&
            logLines[0].find(bundle + "/Module.sep: File too large") != std::string::npos)
            return ChildPassed;
        for (const std::string& line : logLines)
            std::fprintf(stderr, "%s", line.c_str());
        return ChildFailed;
    });
    EXPECT_EQ(ChildPassed, result);
}

// Cleanup ends the helper's whole process group: a process the module
// started does not outlive the instance.
TEST(Shell, EndsTheHelpersWholeProcessGroup)
{
    pid_t straggler = -1;
    {
        Plugin plugin;
        ASSERT_TRUE(plugin.ready());
        const pid_t helper = newestChild();
        ASSERT_GT(helper, 0);
        int joined[2];
        ASSERT_EQ(0, pipe(joined));
        straggler = fork();
        if (straggler == 0) {
            const char answer = setpgid(0, helper) == 0 ? 'y' : 'n';
            if (write(joined[1], &answer, 1) != 1 || answer != 'y')
                _exit(1);
            for (;;)
                pause();
        }
        char answer = 'n';
        ASSERT_EQ(1, read(joined[0], &answer, 1));
        close(joined[0]);
        close(joined[1]);
        ASSERT_EQ('y', answer) << "the straggler could not join the helper's process group";
    }
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 200 && ended == 0; ++i) {
        ended = waitpid(straggler, &status, WNOHANG);
        if (ended == 0)
            usleep(10000);
    }
    if (ended == 0) {
        kill(straggler, SIGKILL);
        waitpid(straggler, &status, 0);
        FAIL() << "the helper's process group outlived the instance";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// A timeout too large to count in nanoseconds is bounded, not overflowed
// into one that has passed already.
TEST(Shell, AHugeTimeoutIsBounded)
{
    logLines.clear();
    setenv("SEP_BRIDGE_TIMEOUT_MS", "9223372036854775807", 1);
    Plugin plugin;
    setenv("SEP_BRIDGE_TIMEOUT_MS", "300", 1);
    ASSERT_TRUE(plugin.ready());
    plugin.bpm[0] = 120.0f;
    plugin.run(1);
    EXPECT_EQ(septest::expectedDelayTime(120.0f, 2, 0), plugin.delay[0]);
    EXPECT_TRUE(logLines.empty()) << logLines.front();
}

// A run's updates reach the module up to the channel's 1,024: a batch of
// exactly that many arrives whole, and only an update past it is left out.
struct BatchCase {
    const char* name;
    int updates;
    bool lastArrives;
};

class UpdateBatch : public ::testing::TestWithParam<BatchCase> { };

TEST_P(UpdateBatch, ArrivesUpToTheChannelsBound)
{
    logLines.clear();
    Plugin plugin;
    ASSERT_TRUE(plugin.ready());
    for (float& sample : plugin.bpm)
        sample = 120.0f;
    plugin.run();
    for (int i = 0; i < GetParam().updates - 1; ++i)
        plugin.addUpdate(0, {2, 0}); // dotted off, as it is
    plugin.addUpdate(100, {1, 3}); // the last: quantize 3 from frame 100
    plugin.run();
    const float expected = septest::expectedDelayTime(120.0f, GetParam().lastArrives ? 3 : 2, 0);
    EXPECT_EQ(septest::expectedDelayTime(120.0f, 2, 0), plugin.delay[99]);
    EXPECT_EQ(expected, plugin.delay[100]);
    EXPECT_TRUE(logLines.empty());
}

const BatchCase batchCases[] = {
    {"ExactlyTheBound", 1024, true},
    {"OnePastTheBound", 1025, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, UpdateBatch, ::testing::ValuesIn(batchCases),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bridge_shell_tests BUNDLE FAULTY\n");
        return 64;
    }
    bundle = argv[1];
    faultyLibraries = argv[2];
    windowsBundle = std::filesystem::exists(bundle + "/sep-bridge-helper.exe");
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(scratch());
    return result;
}
