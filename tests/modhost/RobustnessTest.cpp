// modhost as a tool others rely on: whatever it is given (a broken library,
// a module that prints or says odd bytes, a full disk, a parent that kills
// it) it ends with a message and an exit code that say what happened, and
// leaves nothing running.
#include "ModhostSupport.h"
#include "ReportSyntax.h"

#include "support/TableRow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using septest::faultyLibrary;
using septest::modhost;
using septest::ourLibrary;
using septest::readFile;
using septest::writeFile;

// A file that takes no bytes: every write to it fails as on a full disk.
#if defined(_WIN32)
const char FullDisk[] = "Z:\\dev\\full";
#else
const char FullDisk[] = "/dev/full";
#endif

// A library and a file that takes no bytes, for the rows below.
const std::string lib = ourLibrary();
const std::string full = FullDisk;

struct LostOutputCase : septest::Row {
    std::vector<std::string> arguments;
};

class LostOutput : public ::testing::TestWithParam<LostOutputCase> { };

TEST_P(LostOutput, IsAnErrorNotASuccess)
{
    const septest::ProgramRun run = modhost(GetParam().arguments);
    EXPECT_EQ(74, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(full + ": cannot be written: ")) << run.err;
}

const LostOutputCase lostOutputCases[] = {
    {"RenderToACsvFile", {"render", lib, "--out", full}},
    {"RenderOfOneStreamToACsvFile", {"render", lib, "--out", "delay time=" + full}},
    {"ValidateJUnitFile", {"validate", lib, "--only", "^descriptor$", "--junit", full}},
    {"ValidateJsonFile", {"validate", lib, "--only", "^descriptor$", "--json=" + full}},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, LostOutput, ::testing::ValuesIn(lostOutputCases), septest::RowName());

#if !defined(_WIN32)
// Standard output on a full disk, for every command and for help.
class LostStandardOutput : public ::testing::TestWithParam<LostOutputCase> { };

TEST_P(LostStandardOutput, IsAnErrorNotASuccess)
{
    const std::vector<std::string>& arguments = GetParam().arguments;
    std::vector<std::string> shell = {
        "-c", "exec \"$0\" \"$@\" >/dev/full", septest::modhostPath()};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    const septest::ProgramRun run = septest::runProgram("/bin/sh", shell);
    EXPECT_EQ(74, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos,
        run.err.find("standard output: cannot be written: No space left on device"))
        << run.err;
}

const LostOutputCase lostStandardOutputCases[] = {
    {"Info", {"info", lib}},
    {"InfoJson", {"info", lib, "--json"}},
    {"Render", {"render", lib, "--frames", "100000"}},
    {"Validate", {"validate", lib, "--only", "^descriptor$"}},
    {"ValidateJson", {"validate", lib, "--only", "^descriptor$", "--json"}},
    {"ValidateList", {"validate", "--list"}},
    {"Help", {"help", "render"}},
    {"Version", {"--version"}},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, LostStandardOutput, ::testing::ValuesIn(lostStandardOutputCases), septest::RowName());
#endif

// The library here prints on standard output and describes itself in bytes
// that are not UTF-8: reports about it still parse, and hold only modhost's
// own output.
struct StrayOutputCase : septest::Row {
    const char* copy; // a path the library is copied to first; null: as built
};

class StrayOutput : public ::testing::TestWithParam<StrayOutputCase> { };

TEST_P(StrayOutput, ReportsParseWhateverTheModuleSaysOrPrints)
{
    std::string library = faultyLibrary("stray-output");
    const char* const copy = GetParam().copy;
    if (copy != nullptr) {
        writeFile(copy, readFile(library));
        library = copy;
    }
    const septest::ProgramRun info = modhost({"info", library, "--json"});
    EXPECT_EQ(0, info.exitCode) << info.err;
    EXPECT_EQ("", septest::jsonProblem(info.out)) << info.out;
    EXPECT_NE(std::string::npos, info.err.find("stray output from open")) << info.err;

    const std::string junit = "modhost-stray-junit.xml";
    const septest::ProgramRun validate = modhost({"validate", library, "--json", "--junit", junit});
    // Its control characters break one rule, the form of its texts.
    EXPECT_EQ(1, validate.exitCode) << validate.out << validate.err;
    EXPECT_EQ("", septest::jsonProblem(validate.out)) << validate.out;
    const auto verdicts = septest::verdictsOf(validate.out);
    EXPECT_EQ(septest::listedChecks().size(), verdicts.size()) << validate.out;
    for (const auto& verdict : verdicts)
        EXPECT_EQ(verdict.first == "text-formats" ? "failed" : "passed", verdict.second)
            << verdict.first;
    EXPECT_NE(std::string::npos, validate.err.find("{stray output from open")) << validate.err;
    EXPECT_EQ("", septest::xmlTextProblem(readFile(junit)));
    std::remove(junit.c_str());

    const septest::ProgramRun render = modhost({"render", library, "--frames", "2"});
    EXPECT_EQ(0, render.exitCode) << render.err;
    EXPECT_EQ(0u, render.out.find("sample,delay time\n0,")) << render.out;
    if (copy != nullptr)
        std::remove(copy);
}

const StrayOutputCase strayOutputCases[] = {
    {"AsBuilt", nullptr},
#if !defined(_WIN32)
    // A path that is not UTF-8 either.
    {"AtAPathThatIsNotUtf8", "modhost-\xff\xfe-lib.sep"},
#endif
};

INSTANTIATE_TEST_SUITE_P(
    Cases, StrayOutput, ::testing::ValuesIn(strayOutputCases), septest::RowName());

struct RateCase : septest::Row {
    const char* rate;
    bool warned;
};

// A WAV file of one tempo sample at 48000 Hz, for renders at the rows' rates.
class InputWavRate : public ::testing::TestWithParam<RateCase> {
protected:
    static void SetUpTestSuite()
    {
        std::string wav = septest::wavHeader(3, 32, 4, 48000);
        const float tempo = 120.0f;
        wav.append(reinterpret_cast<const char*>(&tempo), 4);
        writeFile("modhost-48k.wav", wav);
    }
    static void TearDownTestSuite() { std::remove("modhost-48k.wav"); }
};

TEST_P(InputWavRate, WarnsWhenItIsAnotherThanTheRenders)
{
    const RateCase& test = GetParam();
    const septest::ProgramRun run = modhost({"render", ourLibrary(), "--rate", test.rate,
        "--frames", "1", "--set", "BPM=file:modhost-48k.wav"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    const bool warned =
        run.err.find("modhost-48k.wav is at 48000 Hz, the render at 44100 Hz") != std::string::npos;
    EXPECT_EQ(test.warned, warned) << run.err;
}

const RateCase rateCases[] = {
    {"AnotherRate", "44100", true},
    {"TheSameRate", "48000", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, InputWavRate, ::testing::ValuesIn(rateCases), septest::RowName());

// A bound as long as the clock can count is no bound at all: it must not
// wrap into one already past.
struct TimeoutCase : septest::Row {
    const char* timeout;
};

class Timeout : public ::testing::TestWithParam<TimeoutCase> { };

TEST_P(Timeout, FitsTheClock)
{
    const septest::ProgramRun run = modhost({"validate", ourLibrary(), "--json", "--only",
        "^descriptor$", "--timeout", GetParam().timeout});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("passed", septest::verdictsOf(run.out)["descriptor"]) << run.out;
}

const TimeoutCase timeoutCases[] = {
    {"OneSecond", "1"},
    {"OneDay", "86400"},
    {"AsLongAsTheClockCounts", "4294967295"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Timeout, ::testing::ValuesIn(timeoutCases), septest::RowName());

// A module that returns with the processor's state changed, as the calling
// convention forbids, ends every command that calls it with exit code 70 and
// the call named, never with a signal: modhost puts the state back first, so
// that its own code (the C library's string routines, its x87 arithmetic)
// never runs on what the module left.
struct BrokenConventionCase : septest::Row {
    const char* module;
    const char* command; // info, render, record or replay
    const char* fault; // what stderr says, from the call on
};

class BrokenConvention : public ::testing::TestWithParam<BrokenConventionCase> {
protected:
    // What replay plays: a session recorded from our module.
    static void SetUpTestSuite()
    {
        const septest::ProgramRun run =
            modhost({"record", ourLibrary(), Recorded, "--frames", "512", "--block", "128"});
        ASSERT_EQ(0, run.exitCode) << run.err;
    }
    static void TearDownTestSuite()
    {
        std::remove(Recorded);
        std::remove(Recording);
    }

    static constexpr const char* Recorded = "modhost-convention-test.session";
    static constexpr const char* Recording = "modhost-convention-out.session";
};

TEST_P(BrokenConvention, EndsTheCommandWithTheCallNamed)
{
    const BrokenConventionCase& test = GetParam();
    const std::string library = faultyLibrary(test.module);
    const std::string command = test.command;
    std::vector<std::string> arguments = {command, library};
    if (command == "render")
        arguments.insert(arguments.end(), {"--frames", "512", "--block", "128"});
    else if (command == "record")
        arguments.insert(arguments.end(), {Recording, "--frames", "512", "--block", "128"});
    else if (command == "replay")
        arguments.push_back(Recorded);
    const septest::ProgramRun run = modhost(arguments);
    EXPECT_EQ(70, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos,
        run.err.find(
            std::string("modhost: the module broke the calling convention in ") + test.fault))
        << run.err;
}

const BrokenConventionCase brokenConventionCases[] = {
    {"InfoDirectionFlag", "direction-flag-left-set", "info", "open: direction flag left set\n"},
    {"RenderDirectionFlag", "direction-flag-left-set", "render",
        "describe: direction flag left set\n"},
    {"RecordDirectionFlag", "direction-flag-left-set", "record",
        "describe: direction flag left set\n"},
    {"ReplayDirectionFlag", "direction-flag-left-set", "replay",
        "describe-module: direction flag left set\n"},
    {"InfoX87Stack", "value-left-on-x87-stack", "info",
        "open: x87 register stack left holding 1 value (tag word 0x00003fff)\n"},
    {"RenderX87Stack", "value-left-on-x87-stack", "render",
        "describe: x87 register stack left holding 1 value (tag word 0x00003fff)\n"},
    {"RecordX87Stack", "value-left-on-x87-stack", "record",
        "describe: x87 register stack left holding 1 value (tag word 0x00003fff)\n"},
    {"ReplayX87Stack", "value-left-on-x87-stack", "replay",
        "describe-module: x87 register stack left holding 1 value (tag word 0x00003fff)\n"},
    // Only the process entry breaks it here: the block is named.
    {"RenderClobberedRegister", "clobbered-register", "render",
        "process of samples 0..128: edi changed from 0x"},
    {"ReplayClobberedRegister", "clobbered-register", "replay",
        "process of samples 0..128: edi changed from 0x"},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenConvention, ::testing::ValuesIn(brokenConventionCases), septest::RowName());

void sleepFor(int milliseconds)
{
#if defined(_WIN32)
    Sleep(static_cast<DWORD>(milliseconds));
#else
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
#endif
}

template <class Condition> bool within(int milliseconds, Condition condition)
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (condition())
            return true;
        sleepFor(20);
    }
    return condition();
}

// The first check's line in modhost's report.
const char DescriptorPassed[] = "  passed    descriptor ";

// modhost running in the background with its standard output in a file and
// its standard error in a pipe, which every process it starts shares.
class Background {
public:
    explicit Background(const std::vector<std::string>& arguments);
    ~Background();
    bool running();
    std::string outputSoFar() const { return readFile(path); }
    bool shows(const char* text) const { return outputSoFar().find(text) != std::string::npos; }
    // Ends modhost. True once nothing holds its standard error any more:
    // everything it started has ended too, even a process that never got as
    // far as running.
    bool endWithAllItStarted(int milliseconds);
    const std::string& errors() const { return errorOutput; }

private:
    void end();

    std::string path;
    std::string errorOutput;
#if defined(_WIN32)
    PROCESS_INFORMATION process{};
    HANDLE errorEnd = nullptr;
#else
    pid_t process = 0;
    int errorEnd = -1;
#endif
};

#if defined(_WIN32)

Background::Background(const std::vector<std::string>& arguments)
    : path("modhost-background-" + std::to_string(GetCurrentProcessId()) + ".out")
{
    std::string command = "\"" + septest::modhostPath() + "\"";
    for (const std::string& argument : arguments)
        command += " \"" + argument + "\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE errorWrite = nullptr;
    CreatePipe(&errorEnd, &errorWrite, &inherit, 0);
    SetHandleInformation(errorEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = errorWrite;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    CreateProcessA(
        nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(out);
    CloseHandle(errorWrite);
}

Background::~Background()
{
    end();
    CloseHandle(errorEnd);
    DeleteFileA(path.c_str());
}

void Background::end()
{
    if (process.hProcess == nullptr)
        return;
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    process = PROCESS_INFORMATION{};
}

bool Background::running() { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }

bool Background::endWithAllItStarted(int milliseconds)
{
    end();
    return within(milliseconds, [&] {
        DWORD available = 0;
        while (PeekNamedPipe(errorEnd, nullptr, 0, nullptr, &available, nullptr)) {
            if (available == 0)
                return false;
            char chunk[4096];
            DWORD got = 0;
            if (!ReadFile(errorEnd, chunk, sizeof chunk < available ? sizeof chunk : available,
                    &got, nullptr))
                break;
            errorOutput.append(chunk, got);
        }
        return GetLastError() == ERROR_BROKEN_PIPE;
    });
}

#else

Background::Background(const std::vector<std::string>& arguments)
    : path("modhost-background-" + std::to_string(getpid()) + ".out")
{
    const std::string program = septest::modhostPath();
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int errorPipe[2] = {-1, -1};
    if (pipe2(errorPipe, O_CLOEXEC) != 0)
        return;
    errorEnd = errorPipe[0];
    process = fork();
    if (process == 0) {
        std::freopen(path.c_str(), "w", stdout);
        dup2(errorPipe[1], STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(errorPipe[1]);
}

Background::~Background()
{
    end();
    if (errorEnd >= 0)
        close(errorEnd);
    std::remove(path.c_str());
}

void Background::end()
{
    if (process <= 0)
        return;
    kill(process, SIGKILL);
    waitpid(process, nullptr, 0);
    process = 0;
}

bool Background::running() { return waitpid(process, nullptr, WNOHANG) == 0; }

bool Background::endWithAllItStarted(int milliseconds)
{
    end();
    return within(milliseconds, [&] {
        for (;;) {
            pollfd ready{errorEnd, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0)
                return false;
            char chunk[4096];
            const ssize_t got = read(errorEnd, chunk, sizeof chunk);
            if (got <= 0)
                return got == 0;
            errorOutput.append(chunk, static_cast<size_t>(got));
        }
    });
}

#endif

// Each check's line is printed when the check ends, not when all have: the
// descriptor check's line is there while the next check still hangs.
TEST(Robustness, EachCheckIsReportedAsItEnds)
{
    Background validate({"validate", faultyLibrary("hang-on-empty-block"), "--only",
        "^(descriptor|abi)$", "--timeout", "60"});
    bool shownWhileRunning = false;
    within(30000, [&] {
        const bool running = validate.running();
        shownWhileRunning = running && validate.shows(DescriptorPassed);
        return shownWhileRunning || !running;
    });
    EXPECT_TRUE(shownWhileRunning) << validate.outputSoFar();
}

// Killed, modhost leaves no check process behind, at whichever point of a
// check's life it is killed: each round ends it a little later after the
// first check's line, while the next check's process is being started, is
// starting, or hangs in the module.
TEST(Robustness, CheckProcessesDieWithModhost)
{
    for (const int delay : {0, 10, 30, 100, 300}) {
        Background validate({"validate", faultyLibrary("hang-on-empty-block"), "--only",
            "^(descriptor|abi)$", "--timeout", "600"});
        ASSERT_TRUE(within(30000, [&] { return validate.shows(DescriptorPassed); }))
            << validate.outputSoFar();
        sleepFor(delay);
        // As long as it may take the system to end a process on a loaded machine.
        EXPECT_TRUE(validate.endWithAllItStarted(30000))
            << "a process modhost started outlived it, killed " << delay
            << " ms after the first check's line\n"
            << validate.errors();
    }
}

#if !defined(_WIN32)

// A parent that ignores SIGCHLD lets the system reap modhost's check
// processes; modhost must still learn how each ended, and not spin. The CPU
// limit ends a spinning modhost instead of the test's timeout.
TEST(Robustness, ValidatesUnderAParentThatIgnoresChildSignals)
{
    const std::string program = septest::modhostPath();
    const std::string library = ourLibrary();
    char outPath[] = "/tmp/modhost-sigchld-XXXXXX";
    const int out = mkstemp(outPath);
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGCHLD, SIG_IGN); // kept across exec
        const rlimit cpu{20, 20};
        setrlimit(RLIMIT_CPU, &cpu);
        dup2(out, STDOUT_FILENO);
        execl(program.c_str(), program.c_str(), "validate", library.c_str(), "--json", "--only",
            "^(descriptor|abi)$", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    const std::string report = readFile(outPath);
    unlink(outPath);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status)) << report;
    const auto verdicts = septest::verdictsOf(report);
    EXPECT_EQ(2u, verdicts.size()) << report;
    for (const auto& verdict : verdicts)
        EXPECT_EQ("passed", verdict.second) << verdict.first;
}

// A long render shows its progress on a terminal (script gives it one) and
// erases it at the end; with standard error in a file it prints nothing.
TEST(Robustness, ALongRenderShowsProgressOnATerminalOnly)
{
    const std::string out = "modhost-progress.wav";
    const std::string command = "'" + septest::modhostPath() + "' render '" + ourLibrary() +
        "' --frames 10000000 --out 'delay time=" + out + "'";
    const septest::ProgramRun terminal =
        septest::runProgram("/usr/bin/script", {"-qec", command, "/dev/null"});
    EXPECT_EQ(0, terminal.exitCode) << terminal.out;
    EXPECT_NE(std::string::npos, terminal.out.find("\rrendered ")) << terminal.out;
    EXPECT_NE(std::string::npos, terminal.out.find(" of 10000000 frames (")) << terminal.out;
    EXPECT_NE(std::string::npos, terminal.out.find("\r\033[K")) << "the line is erased at the end";

    const septest::ProgramRun file =
        modhost({"render", ourLibrary(), "--frames", "10000000", "--out", "delay time=" + out});
    EXPECT_EQ(0, file.exitCode) << file.err;
    EXPECT_EQ("", file.err);
    std::remove(out.c_str());
}

#endif

} // namespace
