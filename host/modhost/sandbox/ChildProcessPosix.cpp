// The check processes and the guards on calls into the module, on Linux: a
// check runs in a fork of modhost, faults arrive as signals, and the
// watchdog is a thread that ends the process with _exit.
#include "sandbox/ChildProcess.h"

#include "sandbox/ChildProcessPlatform.h"
#include "sandbox/GuardMemory.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

namespace modhost {
namespace childprocess {
namespace {

int resultChannel = -1;

} // namespace

void writeChannel(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(resultChannel, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

namespace {

// A fault while loading is the user's to read; any other goes where the
// mode says (the parent's pipe, or standard error in info and render).
void writeFaultLine(const char* text)
{
    if (loadingLibrary()) {
        const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
        (void)ignored;
    } else {
        writeChannel(text);
    }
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
    } else {
        std::snprintf(detail, sizeof detail, "signal %d (%s) at address 0x%08x", signal,
            strsignal(signal), static_cast<unsigned>(address));
    }
    const int code = formatFault(text, sizeof text, kind, detail);
    writeFaultLine(text);
    _exit(code);
}

const int FaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

} // namespace

void installFaultHandlers()
{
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
        const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
        (void)ignored;
        _exit(code);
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

void channelToStandardError() { resultChannel = STDERR_FILENO; }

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

void runInChild(const std::function<CheckResult()>& check, int channel, pid_t parent)
{
    // Its own process group, so that a timeout ends whatever it started;
    // and it dies with modhost.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(FaultExitCode);
    // The module's prints must not mix with the report on standard output.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    resultChannel = channel;
    installFaultHandlers();
    const CheckResult result = check();
    writeChannel(resultLine(result).c_str());
    _exit(0);
}

} // namespace

CheckResult runIsolated(const CheckProcess& check, unsigned timeoutSeconds)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {Verdict::Crashed,
            std::string("cannot create a pipe for the check: ") + std::strerror(errno)};
    std::fflush(stdout);
    std::fflush(stderr);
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
        runInChild(check.run, channel[1], parent);
    }
    setpgid(child, child); // also here, so that the group exists before any kill
    close(channel[1]);

    std::string output;
    const long long deadline = nowMilliseconds() + static_cast<long long>(timeoutSeconds) * 1000;
    bool overdue = false;
    std::string lost;
    for (;;) {
        const long long left = deadline - nowMilliseconds();
        if (left <= 0) {
            overdue = true;
            break;
        }
        pollfd wait{channel[0], POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left < 1000 ? left : 1000));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            lost = std::string("cannot wait for the check's output: ") + std::strerror(errno);
            overdue = true; // end the child: nothing more can be read from it
            break;
        }
        if (ready == 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(channel[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // every writer is gone: the child has ended
        output.append(chunk, static_cast<size_t>(got));
    }
    close(channel[0]);
    if (overdue) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (!lost.empty())
        return {Verdict::Crashed, lost};
    if (overdue)
        return timedOut(timeoutSeconds);
    if (waited < 0)
        return {Verdict::Crashed,
            std::string("cannot learn how the check's process ended: ") + std::strerror(errno)};
    char ending[128];
    if (WIFSIGNALED(status))
        std::snprintf(ending, sizeof ending, "killed by signal %d (%s)", WTERMSIG(status),
            strsignal(WTERMSIG(status)));
    else
        std::snprintf(ending, sizeof ending,
            "the check's process exited with code %d and no result", WEXITSTATUS(status));
    return interpret(output, ending);
}

} // namespace modhost
