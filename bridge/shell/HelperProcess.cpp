#include "HelperProcess.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sepbridge {
namespace {

// How long start() waits for the helper to open the module (Wine's first
// start is slow).
constexpr long StartTimeoutMs = 60000;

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

// The Windows path under which Wine's drive Z: shows a Linux path.
std::string winePath(const std::string& path)
{
    std::string out = "Z:";
    for (const char c : path)
        out += c == '/' ? '\\' : c;
    return out;
}

} // namespace

bool HelperProcess::start(
    const std::string& bundle, double rate, uint32_t blockSize, const PortTable& table)
{
    static std::atomic<unsigned> instances{0};
    const char* directory = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    channelPath = std::string(directory) + "/sep-bridge-" + std::to_string(getpid()) + "-" +
        std::to_string(instances++) + "-" + std::to_string(monotonicNanoseconds() % 1000000007L);
    const int file = open(channelPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
        log.error("sep bridge: cannot create %s: %s\n", channelPath.c_str(), std::strerror(errno));
        return false;
    }
    const bool sized = ftruncate(file, static_cast<off_t>(ChannelBytes)) == 0;
    void* mapped = sized ? mmap(nullptr, ChannelBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
                         : MAP_FAILED;
    close(file);
    if (mapped == MAP_FAILED) {
        log.error("sep bridge: cannot map %s: %s\n", channelPath.c_str(), std::strerror(errno));
        unlink(channelPath.c_str());
        return false;
    }
    view = mapped;
    ChannelHeader* channel = header();
    channel->magic = ChannelMagic;
    channel->version = ChannelVersion;
    channel->sampleRate = static_cast<float>(rate);
    channel->blockSize = blockSize;
    channel->streamCount = static_cast<uint32_t>(table.streamCount());
    for (const Port& port : table.ports) {
        if (port.kind == PortKind::StreamIn || port.kind == PortKind::StreamOut)
            channel->streamPin[port.slot] = port.pin;
    }

    // The library's first bytes tell a Linux library ("\x7fELF") from a
    // Windows one ("MZ"), whose helper runs under Wine.
    const std::string library = bundle + "Module.sep";
    char magic[2] = {0, 0};
    std::ifstream(library, std::ios::binary).read(magic, 2);
    const bool windows = magic[0] == 'M' && magic[1] == 'Z';
    const std::string parent = std::to_string(getpid());
    std::vector<std::string> words;
    if (windows)
        words = {"wine", bundle + "sep-bridge-helper.exe", winePath(channelPath), winePath(library),
            parent};
    else
        words = {bundle + "sep-bridge-helper", channelPath, library, parent};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        log.error("sep bridge: cannot make a pipe: %s\n", std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    const int spawned = posix_spawnp(&helper, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[0]);
    lifeline = pipeEnds[1];
    if (spawned != 0) {
        helper = -1;
        log.error("sep bridge: cannot start %s: %s\n", argv[0], std::strerror(spawned));
        unlink(channelPath.c_str());
        return false;
    }

    const long deadline = monotonicNanoseconds() + StartTimeoutMs * 1000000L;
    uint32_t state = HelperStarting;
    while ((state = loadWord(&channel->helperState)) == HelperStarting) {
        int status;
        if (waitpid(helper, &status, WNOHANG) == helper) {
            helper = -1;
            break;
        }
        const long left = deadline - monotonicNanoseconds();
        if (left <= 0)
            break;
        futexWait(&channel->answer, 0, left < 100000000L ? left : 100000000L);
    }
    unlink(channelPath.c_str());
    if (state != HelperReady) {
        log.error("sep bridge: the helper did not open %s (%s)\n", library.c_str(),
            state == HelperFailed ? "it cannot host that module" : "it ended or did not answer");
        failed = true;
        return false;
    }
    return true;
}

HelperProcess::~HelperProcess()
{
    if (helper > 0) {
        if (!failed) {
            header()->command = CommandQuit;
            storeWord(&header()->request, header()->request + 1);
            futexWake(&header()->request);
        }
        // A helper that has not ended after a second is ended.
        int status;
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = waitpid(helper, &status, WNOHANG) == helper;
            if (!ended)
                usleep(10000);
        }
        if (!ended) {
            kill(helper, SIGKILL);
            waitpid(helper, &status, 0);
        }
    }
    if (lifeline >= 0)
        close(lifeline);
    if (view != nullptr)
        munmap(view, ChannelBytes);
}

bool HelperProcess::ask()
{
    ChannelHeader* channel = header();
    const uint32_t request = channel->request + 1;
    storeWord(&channel->request, request);
    futexWake(&channel->request);

    const long deadline = monotonicNanoseconds() + timeout;
    for (;;) {
        const uint32_t answer = loadWord(&channel->answer);
        if (answer == request)
            return true;
        if (loadWord(&channel->helperState) != HelperReady) {
            fault("crashed");
            return false;
        }
        const long left = deadline - monotonicNanoseconds();
        if (left <= 0) {
            fault("did not answer in time");
            return false;
        }
        futexWait(&channel->answer, answer, left);
    }
}

// The one time ask() leaves its rules: the helper is ended, so that a hung
// one does not spin on, and the host's log hears of it.
void HelperProcess::fault(const char* what)
{
    failed = true;
    if (helper > 0)
        kill(helper, SIGKILL);
    if (!logged) {
        logged = true;
        log.error("sep bridge: the helper %s; the plug-in outputs silence from now on\n", what);
    }
}

} // namespace sepbridge
