// The check processes and the guards on calls into the module, on Linux: a
// check runs in a fork of modhost, faults arrive as signals, and the
// watchdog is a thread that ends the process.
#include "sandbox/ChildProcess.h"

#include "io/OutputFile.h"
#include "sandbox/ChildProcessPlatform.h"
#include "sandbox/GuardMemory.h"
#include "sandbox/ProcessEnd.h"
#include "sandbox/ResultLines.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

namespace modhost {
namespace childprocess {
namespace {

int resultChannel = -1;
// modhost's process, or the check's: a fork the module makes is neither.
volatile pid_t hostProcess = 0;

void writeAll(int descriptor, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(descriptor, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace

void writeChannel(const char* text)
{
    writeAll(resultChannel >= 0 ? resultChannel : static_cast<int>(messageChannel()), text);
}

void writeMessage(const char* text) { writeAll(static_cast<int>(messageChannel()), text); }

namespace {

// A fault while loading is the user's to read; any other goes where the
// mode says (the parent's pipe, or standard error in info and render).
void writeFaultLine(const char* text)
{
    if (loadingLibrary())
        writeMessage(text);
    else
        writeChannel(text);
}

void onFault(int signal, siginfo_t* info, void* context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    // Bit 1 of the page-fault error code is set for a write.
    const auto* user = static_cast<const ucontext_t*>(context);
    const bool write = (user->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    char text[1024];
    char detail[200];
    char where[160];
    const char* kind = "crash";
    if ((signal == SIGSEGV || signal == SIGBUS) &&
        describeGuardFault(address, write, where, sizeof where)) {
        kind = "guard";
        std::snprintf(detail, sizeof detail, "%s", where);
    } else if (signal == SIGABRT) {
        std::snprintf(detail, sizeof detail, "signal %d (%s)", signal, strsignal(signal));
    } else {
        std::snprintf(detail, sizeof detail, "signal %d (%s) at address 0x%08x", signal,
            strsignal(signal), static_cast<unsigned>(address));
    }
    const int code = formatFault(text, sizeof text, kind, detail);
    writeFaultLine(text);
    endModhostNow(code);
}

const int FaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

} // namespace

void installFaultHandlers()
{
    if (hostProcess == 0)
        hostProcess = getpid();
    // Its own stack, so that a stack overflow in the module is reported too.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action { };
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : FaultSignals)
        sigaction(signal, &action, nullptr);
}

void removeFaultHandlers()
{
    for (const int signal : FaultSignals)
        std::signal(signal, SIG_DFL);
}

// The loader runs a library's constructors and destructors with no handler
// of its own: the fault handlers see their faults.
void watchNotifications(bool) { }

long long nowMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

namespace {

void* watch(void*)
{
    for (;;) {
        const timespec pause{0, 25 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        char text[1024];
        const int code = overdueCall(text, sizeof text);
        if (code == 0)
            continue;
        writeMessage(text);
        endModhostNow(code);
    }
    return nullptr;
}

} // namespace

void startWatchdog()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, watch, nullptr) == 0)
        pthread_detach(thread);
}

void channelToStandardError() { resultChannel = static_cast<int>(messageChannel()); }

// The exits the module makes. modhost itself never calls these functions
// (it ends through endModhostNow, with the exit system call): the four are
// defined in modhost and exported, so that every library binds to them when
// it loads, before its own load-time code runs. Once a library is loading,
// a call of any of them in modhost's process is the module's exit; a fork of
// the module's exits as it asked.
namespace {

volatile bool trapping = false;

bool forkOfTheModule() { return hostProcess != 0 && getpid() != hostProcess; }

template <class Function> Function realFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

[[noreturn]] void trappedWith(const char* function, int code)
{
    char how[64];
    std::snprintf(how, sizeof how, "called %s(%d)", function, code);
    endWithModuleExit(how);
}

bool trapped() { return trapping && !forkOfTheModule(); }

// An exit that is not the module's is modhost's own end.
void noteExit(int code) { noteOwnEnd(getpid(), code, false); }

} // namespace

void trapExitsWhileLoading()
{
    if (hostProcess == 0)
        hostProcess = getpid();
    trapping = true;
}

void trapModuleExits(const void*) { }

} // namespace childprocess
} // namespace modhost

extern "C" {

__attribute__((visibility("default"))) void exit(int code)
{
    using namespace modhost::childprocess;
    if (trapped())
        trappedWith("exit", code);
    noteExit(code);
    realFunction<void (*)(int)>("exit")(code);
    syscall(SYS_exit_group, code);
    __builtin_unreachable();
}

__attribute__((visibility("default"))) void _exit(int code)
{
    using namespace modhost::childprocess;
    if (trapped())
        trappedWith("_exit", code);
    noteExit(code);
    syscall(SYS_exit_group, code);
    __builtin_unreachable();
}

__attribute__((visibility("default"))) void _Exit(int code)
{
    using namespace modhost::childprocess;
    if (trapped())
        trappedWith("_Exit", code);
    noteExit(code);
    syscall(SYS_exit_group, code);
    __builtin_unreachable();
}

__attribute__((visibility("default"))) void quick_exit(int code)
{
    using namespace modhost::childprocess;
    if (trapped())
        trappedWith("quick_exit", code);
    noteExit(code);
    realFunction<void (*)(int)>("quick_exit")(code);
    syscall(SYS_exit_group, code);
    __builtin_unreachable();
}

} // extern "C"

namespace modhost {
namespace childprocess {

} // namespace childprocess

using namespace childprocess;

void prepareCheckProcesses()
{
    // An ignored SIGCHLD makes the system reap children itself, and
    // waitpid could never report how a check's process ended.
    std::signal(SIGCHLD, SIG_DFL);
}

void becomeCheckProcess(const std::string&) { resultChannel = STDOUT_FILENO; }

namespace {

[[noreturn]] void runInChild(
    const std::function<CheckResult()>& check, int channel, pid_t parent, CallState* state)
{
    hostProcess = getpid();
    // Its calls where its parent reads them, should it end without a word.
    if (state != nullptr)
        shareCallState(state, getpid());
    else
        keepCallStateToItself();
    // Its own process group, so that a timeout ends whatever it started;
    // and it dies with modhost.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        endModhostNow(FaultExitCode);
    // The module's prints must not mix with the report on standard output.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    resultChannel = channel;
    runChild(check);
}

// A check's state in a page its parent shares.
struct SharedCallState {
    SharedCallState()
    {
        void* page = mmap(
            nullptr, sizeof(CallState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED)
            state = new (page) CallState;
    }
    ~SharedCallState()
    {
        if (state != nullptr)
            munmap(state, sizeof(CallState));
    }
    SharedCallState(const SharedCallState&) = delete;
    SharedCallState& operator=(const SharedCallState&) = delete;
    CallState* state = nullptr;
};

// Reads what the pipe holds now, without waiting; false once it is at its
// end or broken.
bool drain(int channel, std::string& output)
{
    for (;;) {
        char chunk[4096];
        const ssize_t got = read(channel, chunk, sizeof chunk);
        if (got > 0) {
            output.append(chunk, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

CheckResult runIsolated(const CheckProcess& check, unsigned timeoutSeconds)
{
    int channel[2];
    // Closed in every program a check's process starts. A fork the module
    // makes still holds the writing end, so the check's end is learnt from
    // the process, not from the pipe.
    if (pipe2(channel, O_CLOEXEC) != 0)
        return {Verdict::Crashed,
            std::string("cannot create a pipe for the check: ") + std::strerror(errno)};
    std::fflush(stdout);
    std::fflush(stderr);
    std::fflush(reportStream());
    const SharedCallState shared;
    CallState* state = shared.state;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(channel[0]);
        close(channel[1]);
        return {Verdict::Crashed,
            std::string("cannot fork a process for the check: ") + std::strerror(error)};
    }
    if (child == 0) {
        close(channel[0]);
        runInChild(check.run, channel[1], parent, state);
    }
    setpgid(child, child); // also here, so that the group exists before any kill
    close(channel[1]);
    fcntl(channel[0], F_SETFL, fcntl(channel[0], F_GETFL) | O_NONBLOCK);

    std::string output;
    const long long deadline = nowMilliseconds() + static_cast<long long>(timeoutSeconds) * 1000;
    bool overdue = false;
    bool ended = false;
    int status = 0;
    std::string lost;
    bool open = true;
    while (!ended) {
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) {
            ended = true;
            break;
        }
        if (waited < 0 && errno != EINTR) {
            lost =
                std::string("cannot learn how the check's process ended: ") + std::strerror(errno);
            break;
        }
        const long long left = deadline - nowMilliseconds();
        if (left <= 0) {
            overdue = true;
            break;
        }
        // The pipe wakes this at once for output and when the last writer
        // goes; the process's end, while a fork of the module holds the
        // pipe, is seen within a few milliseconds.
        pollfd wait{channel[0], POLLIN, 0};
        const int ready =
            poll(open ? &wait : nullptr, open ? 1 : 0, static_cast<int>(left < 5 ? left : 5));
        if (ready < 0 && errno != EINTR) {
            lost = std::string("cannot wait for the check's output: ") + std::strerror(errno);
            overdue = true; // end the child: nothing more can be read from it
            break;
        }
        if (ready > 0 && open && !drain(channel[0], output))
            open = false;
    }
    if (overdue) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
    }
    if (!ended) {
        pid_t waited = 0;
        do {
            waited = waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        ended = waited == child;
    }
    // What the check wrote before it ended, whoever else holds the pipe.
    if (open)
        drain(channel[0], output);
    close(channel[0]);
    // The check's process is gone: whatever the module started in it goes too
    // (modhost is the subreaper of all of it).
    endModuleProcesses();
    if (!lost.empty())
        return {Verdict::Crashed, lost};
    if (overdue)
        return timedOut(timeoutSeconds);
    if (!ended)
        return {Verdict::Crashed,
            std::string("cannot learn how the check's process ended: ") + std::strerror(errno)};
    char ending[128];
    if (WIFSIGNALED(status))
        std::snprintf(ending, sizeof ending, "killed by signal %d (%s)", WTERMSIG(status),
            strsignal(WTERMSIG(status)));
    else
        std::snprintf(ending, sizeof ending,
            "the check's process exited with code %d and no result", WEXITSTATUS(status));
    // Ended by the module, not by modhost, once the library was loaded: the
    // call it ran is named.
    if (state != nullptr && !state->ended && state->libraryLoaded) {
        char how[96];
        describeEnding(status, how, sizeof how);
        output += checkProcessEnd(state, how);
    }
    return readResultLines(output, ending);
}

} // namespace modhost
