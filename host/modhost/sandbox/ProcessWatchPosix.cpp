// The watch over modhost's process on Linux: the watcher is the parent, a
// fork made before anything else, sharing one page with the working process.
#include "sandbox/ProcessWatch.h"

#include "sandbox/ChildProcessPlatform.h"
#include "sandbox/ProcessEnd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace modhost {
namespace {

using childprocess::CallState;

volatile pid_t worker = 0;

const int PassedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void passOn(int signal)
{
    if (worker > 0)
        kill(worker, signal);
}

// Ends the watcher as the working process ended.
[[noreturn]] void endAs(int status)
{
    if (WIFSIGNALED(status)) {
        endModuleProcesses();
        endBySignal(WTERMSIG(status));
    }
    endModhostNow(WEXITSTATUS(status));
}

[[noreturn]] void watch(CallState& state)
{
    for (const int signal : PassedSignals) {
        struct sigaction earlier { };
        if (sigaction(signal, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_IGN)
            continue;
        struct sigaction action { };
        action.sa_handler = passOn;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    int status = 0;
    pid_t waited = 0;
    do
        waited = waitpid(worker, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != worker)
        endModhostNow(ExitModuleCrashed);
    const bool own = state.ended &&
        (state.endedBySignal
                ? WIFSIGNALED(status) && WTERMSIG(status) == state.endedWith
                : WIFEXITED(status) && WEXITSTATUS(status) == (state.endedWith & 0xff));
    if (own || !state.libraryLoaded)
        endAs(status);
    char how[96];
    describeEnding(status, how, sizeof how);
    char text[1024];
    childprocess::readCallState(&state);
    const int code = childprocess::formatProcessEnd(text, sizeof text, how);
    const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
    endModhostNow(code);
}

} // namespace

void watchModhost()
{
    void* page =
        mmap(nullptr, sizeof(CallState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return;
    auto* state = new (page) CallState;
    // The module's processes that outlive the working process come to the
    // watcher, which ends them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t watcher = getpid();
    // A caller that ignores SIGCHLD would have the system reap the working
    // process unseen; that process keeps the caller's choice.
    struct sigaction childEnds { };
    sigaction(SIGCHLD, nullptr, &childEnds);
    std::signal(SIGCHLD, SIG_DFL);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        sigaction(SIGCHLD, &childEnds, nullptr);
        munmap(page, sizeof(CallState));
        return;
    }
    if (child > 0) {
        worker = child;
        watch(*state);
    }
    sigaction(SIGCHLD, &childEnds, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != watcher)
        raise(SIGTERM);
    childprocess::shareCallState(state, getpid());
}

} // namespace modhost
