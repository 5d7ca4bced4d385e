#include "HelperProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <linux/futex.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sepbridge {
namespace {

// How long start() waits for the helper to open the module (Wine's first
// start is slow).
constexpr long StartTimeoutMs = 60000;
// The descriptor under which the helper finds the channel.
constexpr int ChannelDescriptor = 3;

long monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now); // served by the vDSO, no system call
    return now.tv_sec * 1000000000L + now.tv_nsec;
}

void futexWake(uint32_t* word) { syscall(SYS_futex, word, FutexWake, 1, nullptr, nullptr, 0); }

void futexWait(uint32_t* word, uint32_t seen, long nanoseconds)
{
    const timespec timeout{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
    syscall(SYS_futex, word, FutexWait, seen, &timeout, nullptr, 0);
}

// Sleeps until either word differs from what was seen, or until `deadline`
// (CLOCK_MONOTONIC); with one word when the second is null.
void futexWaitEither(
    uint32_t* first, uint32_t firstSeen, uint32_t* second, uint32_t secondSeen, long deadline)
{
    const timespec until{deadline / 1000000000L, deadline % 1000000000L};
    if (second != nullptr) {
        futex_waitv waiters[2] = {};
        waiters[0] = {firstSeen, reinterpret_cast<uintptr_t>(first), FUTEX_32, 0};
        waiters[1] = {secondSeen, reinterpret_cast<uintptr_t>(second), FUTEX_32, 0};
        if (syscall(SYS_futex_waitv, waiters, 2, 0, &until, CLOCK_MONOTONIC) >= 0 ||
            errno != ENOSYS)
            return;
    }
    syscall(
        SYS_futex, first, FUTEX_WAIT_BITSET, firstSeen, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// The Windows path under which Wine's drive Z: shows a Linux path.
std::string winePath(const std::string& path)
{
    std::string out = "Z:";
    for (const char c : path)
        out += c == '/' ? '\\' : c;
    return out;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The memory file of the channel, with no name that could outlive the host:
// a memfd, or where there is none a file of /dev/shm unlinked at once.
int makeChannelFile()
{
    const int file = memfd_create("sep-bridge-channel", MFD_CLOEXEC);
    if (file >= 0 || errno != ENOSYS)
        return file;
    std::string path = "/dev/shm/sep-bridge-XXXXXX";
    const int named = mkostemp(&path[0], O_CLOEXEC);
    if (named >= 0)
        unlink(path.c_str());
    return named;
}

} // namespace

bool HelperProcess::start(
    const std::string& bundle, double rate, uint32_t blockSize, const PortTable& table)
{
    // Which helper the bundle holds says which kind of library it is for;
    // with neither, the library's first bytes ("MZ" for Windows) say which
    // one is missing.
    const std::string linuxHelper = bundle + "sep-bridge-helper";
    const std::string windowsHelper = bundle + "sep-bridge-helper.exe";
    library = bundle + "Module.sep";
    char magic[2] = {0, 0};
    if (!exists(linuxHelper) && !exists(windowsHelper))
        std::ifstream(library, std::ios::binary).read(magic, 2);
    const bool windows = exists(windowsHelper) || (magic[0] == 'M' && magic[1] == 'Z');
    const std::string program = windows ? windowsHelper : linuxHelper;
    if (access(library.c_str(), R_OK) != 0) {
        log.error("cannot read the module library %s: %s", library.c_str(), std::strerror(errno));
        return false;
    }
    if (access(program.c_str(), windows ? R_OK : X_OK) != 0) {
        log.error("cannot start the helper %s: %s", program.c_str(), std::strerror(errno));
        return false;
    }

    // The channel, reserved before it is mapped: a full memory file system
    // fails here, not with a fault when a page is first touched.
    const uint32_t streams = static_cast<uint32_t>(table.streamCount());
    viewBytes = channelBytes(streams);
    const int file = makeChannelFile();
    if (file < 0) {
        log.error("cannot make the channel's memory file: %s", std::strerror(errno));
        return false;
    }
    const int reserved = posix_fallocate(file, 0, static_cast<off_t>(viewBytes));
    void* mapped = reserved == 0
        ? mmap(nullptr, viewBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
        : MAP_FAILED;
    if (mapped == MAP_FAILED) {
        log.error("cannot reserve the channel's %zu bytes of shared memory for %s: %s", viewBytes,
            library.c_str(), std::strerror(reserved != 0 ? reserved : errno));
        close(file);
        return false;
    }
    view = mapped;
    mlock(view, viewBytes); // where the system allows it
    ChannelHeader* channel = header();
    channel->magic = ChannelMagic;
    channel->version = ChannelVersion;
    channel->sampleRate = static_cast<float>(rate);
    channel->blockSize = blockSize;
    channel->streamCount = streams;
    for (const Port& port : table.ports) {
        if (PortTable::hasSlot(port))
            channel->streamPin[port.slot] = port.pin;
    }

    // The Linux helper opens the descriptor it inherits. Wine's server opens
    // every file for its processes, so the Windows helper names the shell's
    // own descriptor, which stays open as long as the instance.
    const std::string parent = std::to_string(getpid());
    std::vector<std::string> words;
    if (windows)
        words = {"wine", program, winePath("/proc/" + parent + "/fd/" + std::to_string(file)),
            winePath(library), parent};
    else
        words = {program, "/proc/self/fd/" + std::to_string(ChannelDescriptor), library, parent};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        log.error(
            "cannot make a pipe for the helper %s: %s", program.c_str(), std::strerror(errno));
        channelFile = file;
        return false;
    }
    // The helper leads a process group of its own, which end() ends whole.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawn_file_actions_adddup2(&actions, file, ChannelDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawnp(&helper, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[0]);
    channelFile = file;
    lifeline = pipeEnds[1];
    if (spawned != 0) {
        helper = -1;
        log.error("cannot start the helper %s%s: %s", windows ? "wine " : "", program.c_str(),
            std::strerror(spawned));
        return false;
    }

    const long deadline = monotonicNanoseconds() + StartTimeoutMs * 1000000L;
    uint32_t state = HelperStarting;
    while ((state = loadWord(&channel->helperState)) == HelperStarting && !gone()) {
        const long left = deadline - monotonicNanoseconds();
        if (left <= 0)
            break;
        futexWait(&channel->answer, 0, left < 100000000L ? left : 100000000L);
    }
    if (state == HelperReady) {
        // From here on the kernel wakes wait() when the helper's thread ends.
        uint32_t owner = loadWord(&channel->helperAlive[0]);
        alive = (owner & FutexTidMask) != 0 && (owner & FutexOwnerDied) == 0 &&
            __atomic_compare_exchange_n(&channel->helperAlive[0], &owner, owner | FutexWaiters,
                false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        aliveWord = owner | FutexWaiters;
        started = true;
        return true;
    }
    channel->failureText[sizeof channel->failureText - 1] = '\0';
    if (state == HelperFailed)
        log.error("the helper cannot host the module library %s: %s", library.c_str(),
            channel->failureText);
    else if (state == HelperStarting && !gone())
        end("did not open it within 60 s");
    else
        reportStatus(-1);
    ended = true;
    return false;
}

HelperProcess::~HelperProcess()
{
    if (helper > 0 && !ended) {
        header()->command = CommandQuit;
        send();
        // A helper that has not ended after a second is ended.
        for (int i = 0; i < 100 && !gone(); ++i)
            usleep(10000);
    }
    if (helper > 0) {
        // The whole group: a process the helper or its module started goes too.
        kill(-helper, SIGKILL);
        if (noticed && !logged)
            reportStatus(-1);
        else if (!reaped)
            waitpid(helper, nullptr, 0);
    }
    if (lifeline >= 0)
        close(lifeline);
    if (channelFile >= 0)
        close(channelFile);
    if (view != nullptr)
        munmap(view, viewBytes);
}

bool HelperProcess::gone() const
{
    if (alive)
        return (loadWord(&header()->helperAlive[0]) & FutexOwnerDied) != 0;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(helper), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == helper;
}

void HelperProcess::send()
{
    ChannelHeader* channel = header();
    storeWordThenFence(&channel->request, channel->request + 1);
    if (loadWordAfterFence(&channel->helperWaiting) != 0)
        futexWake(&channel->request);
}

HelperProcess::Outcome HelperProcess::check()
{
    ChannelHeader* channel = header();
    if (loadWord(&channel->answer) == loadWord(&channel->request))
        return Outcome::Answered;
    if (loadWord(&channel->helperState) != HelperReady ||
        (alive && loadWord(&channel->helperAlive[0]) != aliveWord))
        return Outcome::Gone;
    return Outcome::Late;
}

HelperProcess::Outcome HelperProcess::wait(long deadline)
{
    ChannelHeader* channel = header();
    const uint32_t request = loadWord(&channel->request);
    // A spin first: the helper's answer mostly comes within it, and the
    // sleep and wake-up cost more than the work.
    const long spinEnd = monotonicNanoseconds() + ShellSpinNanoseconds;
    for (;;) {
        const Outcome outcome = check();
        if (outcome != Outcome::Late)
            return outcome;
        const long now = monotonicNanoseconds();
        if (now >= deadline)
            return Outcome::Late;
        if (now < spinEnd) {
            spinPause();
            continue;
        }
        storeWordThenFence(&channel->shellWaiting, 1);
        const uint32_t answer = loadWordAfterFence(&channel->answer);
        if (answer != request)
            futexWaitEither(&channel->answer, answer, alive ? &channel->helperAlive[0] : nullptr,
                aliveWord, deadline);
        storeWord(&channel->shellWaiting, 0);
    }
}

void HelperProcess::end(const char* cause)
{
    if (helper <= 0 || logged)
        return;
    noticed = true;
    if (cause != nullptr && !gone() && !reaped) {
        givenUp = cause;
        kill(-helper, SIGKILL);
    }
    // The first look waits a little for the status (an ending process
    // leaves it within moments); later ones, from later runs, do not.
    reportStatus(polled ? 0 : 50);
    polled = true;
}

// Logs how the helper ended once its status is there, looking up to
// `attempts` times 0.1 ms apart (-1: until it is there).
bool HelperProcess::reportStatus(int attempts)
{
    siginfo_t info{};
    for (int attempt = 0; attempts < 0 || attempt <= attempts; ++attempt) {
        info = {};
        const int options = WEXITED | (attempts < 0 ? 0 : WNOHANG);
        if (waitid(P_PID, static_cast<id_t>(helper), &info, options) == 0 && info.si_pid == helper)
            break;
        info.si_pid = 0;
        if (attempts >= 0 && attempt < attempts)
            usleep(100);
    }
    if (info.si_pid != helper && givenUp == nullptr)
        return false;
    reaped = info.si_pid == helper;
    logged = true;
    const bool crashed = loadWord(&header()->helperState) == HelperCrashed;
    const char* after = started ? "; the plug-in outputs silence from now on" : "";
    if (givenUp != nullptr)
        log.error("the helper of %s %s and was ended%s", library.c_str(), givenUp, after);
    else if (info.si_code == CLD_EXITED)
        log.error("the helper of %s %sexited with code %d%s", library.c_str(),
            crashed ? "crashed in the module and " : "", info.si_status, after);
    else
        log.error("the helper of %s crashed with signal %d (SIG%s)%s", library.c_str(),
            info.si_status, sigabbrev_np(info.si_status), after);
    return true;
}

} // namespace sepbridge
