// How modhost ends on Linux, and the processes a module starts: modhost is
// the subreaper of every process it starts, and at its end it kills each of
// its descendants, found through /proc. Everything here that a signal
// handler calls uses system calls only.
#include "sandbox/ProcessEnd.h"

#include "io/OutputFile.h"
#include "sandbox/ChildProcessPlatform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace modhost {
namespace {

// "/proc/" PID "/task/" TID "/children", written without the C library.
size_t appendNumber(char* at, size_t capacity, long number)
{
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && count < sizeof digits);
    size_t written = 0;
    while (count > 0 && written + 1 < capacity)
        at[written++] = digits[--count];
    at[written] = '\0';
    return written;
}

size_t appendText(char* at, size_t capacity, const char* text)
{
    size_t written = 0;
    while (text[written] != '\0' && written + 1 < capacity) {
        at[written] = text[written];
        ++written;
    }
    at[written] = '\0';
    return written;
}

constexpr size_t MostProcesses = 4096;

// Adds the children of every thread of `process` to `found`.
void addChildren(pid_t process, pid_t* found, size_t& count)
{
    char folder[64];
    size_t length = appendText(folder, sizeof folder, "/proc/");
    length += appendNumber(folder + length, sizeof folder - length, process);
    length += appendText(folder + length, sizeof folder - length, "/task");
    const int tasks = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return;
    char entries[4096];
    for (;;) {
        const long got = syscall(SYS_getdents64, tasks, entries, sizeof entries);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            char path[128];
            size_t used = appendText(path, sizeof path, folder);
            used += appendText(path + used, sizeof path - used, "/");
            used += appendText(path + used, sizeof path - used, entry->d_name);
            appendText(path + used, sizeof path - used, "/children");
            const int file = open(path, O_RDONLY | O_CLOEXEC);
            if (file < 0)
                continue;
            char list[4096];
            ssize_t size = 0;
            for (;;) {
                const ssize_t more = read(file, list + size, sizeof list - 1 - size);
                if (more < 0 && errno == EINTR)
                    continue;
                if (more <= 0)
                    break;
                size += more;
            }
            close(file);
            long number = -1;
            for (ssize_t i = 0; i <= size; ++i) {
                const char c = i < size ? list[i] : ' ';
                if (c >= '0' && c <= '9') {
                    number = (number < 0 ? 0 : number * 10) + (c - '0');
                } else if (number >= 0) {
                    if (count < MostProcesses)
                        found[count++] = static_cast<pid_t>(number);
                    number = -1;
                }
            }
        }
    }
    close(tasks);
}

void pause(long nanoseconds)
{
    timespec wait{0, nanoseconds};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};

void onEndingSignal(int signal)
{
    removeTemporaryOutputs();
    endModuleProcesses();
    childprocess::noteOwnEnd(getpid(), signal, true);
    endBySignal(signal);
}

} // namespace

void endBySignal(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    for (;;)
        syscall(SYS_exit_group, 128 + signal);
}

void describeEnding(int status, char* how, unsigned capacity)
{
    if (WIFSIGNALED(status))
        std::snprintf(how, capacity, "ended the process by signal %d (%s)", WTERMSIG(status),
            strsignal(WTERMSIG(status)));
    else
        std::snprintf(how, capacity, "ended the process with code %d", WEXITSTATUS(status));
}

void prepareEnding()
{
    struct sigaction action { };
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : EndingSignals) {
        struct sigaction earlier { };
        // A signal the caller ignores stays ignored (nohup, a shell's
        // background job).
        if (sigaction(signal, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    // A file that grows past the limit the caller set is a failed write
    // (EFBIG), reported as such, not a signal that ends modhost unseen.
    std::signal(SIGXFSZ, SIG_IGN);
}

void containModuleProcesses() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

void endModuleProcesses()
{
    // Rounds until none is left: a process killed leaves its own children
    // to modhost, which finds them in the next round. A bound, for one the
    // system cannot end at once.
    static pid_t found[MostProcesses];
    for (int round = 0; round < 500; ++round) {
        size_t count = 0;
        addChildren(getpid(), found, count);
        for (size_t i = 0; i < count; ++i)
            addChildren(found[i], found, count);
        for (size_t i = 0; i < count; ++i)
            kill(found[i], SIGKILL);
        while (waitpid(-1, nullptr, WNOHANG) > 0) { }
        if (count == 0)
            return;
        pause(1000 * 1000);
    }
}

void endModhostNow(int code)
{
    childprocess::noteOwnEnd(getpid(), code, false);
    removeTemporaryOutputs();
    endModuleProcesses();
    // The system call itself: _exit and its kin are the module's, trapped
    // (ChildProcessPosix.cpp).
    for (;;)
        syscall(SYS_exit_group, code);
}

} // namespace modhost
