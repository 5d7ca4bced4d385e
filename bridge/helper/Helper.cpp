// The bridge's helper: a 32-bit process that hosts one module instance for
// one instance of the shell, block by block, through the shared channel.
//
//   sep-bridge-helper CHANNEL LIBRARY PARENT
//   sep-bridge-helper --time LIBRARY
//
// CHANNEL is the shared file the shell created (on Windows, as Wine names
// it), LIBRARY the module library, PARENT the shell's process id. The helper
// ends when the shell asks it to, when its parent process ends (however it
// ends) and when the module faults; in the last case it says so in the
// channel first, so that the shell need not wait out its timeout.
//
// --time is the bench's figure to set beside the bridge's round trip: the
// same 256-frame blocks of the tempo module processed in this process.
#include "channel/BridgeChannel.h"

#include "host/HostInstance.h"
#include "host/ModuleLibrary.h"
#include "host/ModulePins.h"

#include <sep/abi/Pins.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using namespace sepbridge;

ChannelHeader* header = nullptr;

#if defined(_WIN32)

// Under Wine the helper is a Linux process like the shell, and the i386
// system call gate reaches the kernel's futex directly: the two processes
// share no Windows object, only the file's pages. 240 is futex on i386.
long futexCall(uint32_t* word, int operation, uint32_t value)
{
    long result;
    __asm__ volatile("int $0x80"
                     : "=a"(result)
                     : "0"(240L), "b"(word), "c"(operation), "d"(value), "S"(0), "D"(0)
                     : "memory");
    return result;
}

void* mapChannel(const char* path)
{
    const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    const HANDLE mapping =
        CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, ChannelBytes, nullptr);
    CloseHandle(file);
    if (mapping == nullptr)
        return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, ChannelBytes);
    CloseHandle(mapping);
    return view;
}

// Wine gives the helper no handle on the Linux process that started it, so
// it watches for that process's entry in /proc.
void watchParent(unsigned long parent)
{
    const std::string path = "Z:\\proc\\" + std::to_string(parent);
    std::thread([path] {
        while (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            Sleep(100);
        ExitProcess(0);
    }).detach();
}

LONG WINAPI onFault(EXCEPTION_POINTERS*)
{
    if (header != nullptr) {
        storeWord(&header->helperState, HelperCrashed);
        futexCall(&header->answer, FutexWake, 1);
    }
    ExitProcess(3);
}

void catchFaults() { SetUnhandledExceptionFilter(onFault); }

#else

long futexCall(uint32_t* word, int operation, uint32_t value)
{
    return syscall(SYS_futex, word, operation, value, nullptr, nullptr, 0);
}

void* mapChannel(const char* path)
{
    const int file = open(path, O_RDWR | O_CLOEXEC);
    if (file < 0)
        return nullptr;
    void* view = mmap(nullptr, ChannelBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close(file);
    return view == MAP_FAILED ? nullptr : view;
}

// The shell keeps the write end of a pipe whose read end is the helper's
// standard input: the end of the shell's process, however it ends, closes
// it, also when it ended before the helper got here. (A death signal would
// end the helper with the thread that started it, which in some hosts is
// not the last thread of the process.)
void watchParent(unsigned long)
{
    std::thread([] {
        char byte;
        while (read(0, &byte, 1) != 0) { }
        _exit(0);
    }).detach();
}

void onFault(int signal)
{
    if (header != nullptr) {
        storeWord(&header->helperState, HelperCrashed);
        futexCall(&header->answer, FutexWake, 1);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void catchFaults()
{
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        std::signal(signal, onFault);
}

#endif

void announce(HelperState state)
{
    storeWord(&header->helperState, state);
    futexCall(&header->answer, FutexWake, 1);
}

// Opens the module with the channel's settings and connects each stream
// slot to the pin the shell named for it.
bool openModule(sephost::HostInstance& instance, void* mapping)
{
    if (!instance.created())
        return false;
    instance.open();
    instance.setSampleRate(header->sampleRate);
    instance.setBlockSize(static_cast<int32_t>(header->blockSize));
    const std::vector<sep::PinDescription> pins = sephost::describePins(instance);
    header->pinCount = static_cast<uint32_t>(pins.size());
    if (header->streamCount > MaximumStreams)
        return false;
    for (uint32_t slot = 0; slot < header->streamCount; ++slot) {
        const int32_t pin = header->streamPin[slot];
        if (pin < 0 || static_cast<size_t>(pin) >= pins.size() ||
            pins[static_cast<size_t>(pin)].dataType != sep::Stream)
            return false;
        instance.connectStream(pin, streamSlot(mapping, slot));
    }
    return true;
}

bool askedToSleep(const sephost::HostInstance& instance)
{
    for (const sephost::HostCall& call : instance.calls()) {
        if (call.opcode == 10)
            return true;
    }
    return false;
}

// p50, p99 and the worst of 100,000 process calls of 256 frames, with a
// tempo that changes every block, as the bridge's bench feeds it.
int timeInProcess(const char* path)
{
    constexpr int32_t Block = 256;
    constexpr int Blocks = 100000;
    sephost::ModuleLibrary library;
    if (!library.load(path)) {
        std::fprintf(stderr, "sep-bridge-helper: %s\n", library.error().c_str());
        return 66;
    }
    sephost::HostInstance instance(library.main());
    if (!instance.created())
        return 66;
    instance.open();
    instance.setSampleRate(48000.0f);
    instance.setBlockSize(Block);
    std::vector<float> bpm(Block), delay(Block);
    instance.connectStream(0, bpm.data());
    instance.connectStream(3, delay.data());
    std::vector<double> microseconds;
    microseconds.reserve(Blocks);
    for (int block = 0; block < 1000 + Blocks; ++block) {
        for (int32_t i = 0; i < Block; ++i)
            bpm[static_cast<size_t>(i)] = 60.0f + static_cast<float>((block + i) % 240);
        const auto start = std::chrono::steady_clock::now();
        instance.process(0, Block);
        const auto end = std::chrono::steady_clock::now();
        instance.clearCalls();
        if (block >= 1000)
            microseconds.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(microseconds.begin(), microseconds.end());
    std::printf("%s in process: %d blocks of %d frames: p50 %.1f us, p99 %.1f us, worst %.1f us\n",
        path, Blocks, Block, microseconds[Blocks / 2], microseconds[Blocks * 99 / 100],
        microseconds.back());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--time")
        return timeInProcess(argv[2]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: sep-bridge-helper CHANNEL LIBRARY PARENT\n");
        return 64;
    }
    watchParent(std::strtoul(argv[3], nullptr, 10));
    void* mapping = mapChannel(argv[1]);
    if (mapping == nullptr) {
        std::fprintf(stderr, "sep-bridge-helper: cannot map %s\n", argv[1]);
        return 66;
    }
    header = channelHeader(mapping);
    if (header->magic != ChannelMagic || header->version != ChannelVersion ||
        header->blockSize == 0 || header->blockSize > MaximumFrames) {
        std::fprintf(stderr, "sep-bridge-helper: %s is not a channel of this version\n", argv[1]);
        return 66;
    }
    catchFaults();

    sephost::ModuleLibrary library;
    if (!library.load(argv[2])) {
        std::fprintf(stderr, "sep-bridge-helper: %s\n", library.error().c_str());
        announce(HelperFailed);
        return 66;
    }
    auto instance = std::make_unique<sephost::HostInstance>(library.main());
    if (!openModule(*instance, mapping)) {
        std::fprintf(stderr, "sep-bridge-helper: %s gives no module with those streams\n", argv[2]);
        announce(HelperFailed);
        return 66;
    }
    announce(HelperReady);

    // The module's sample clock follows the frames the shell sent; a block
    // the shell held while the module slept still counts.
    uint32_t hostTime = 0;
    uint32_t seen = 0;
    for (;;) {
        const uint32_t request = loadWord(&header->request);
        if (request == seen) {
            futexCall(&header->request, FutexWait, seen);
            continue;
        }
        seen = request;
        if (header->command == CommandQuit)
            break;
        const uint32_t frames = header->frames;
        if (header->heldFrames != 0) {
            hostTime += header->heldFrames;
            instance->answers().sampleTime = hostTime;
            instance->resume();
        }
        const uint32_t count = header->eventCount < MaximumEvents ? header->eventCount : 0;
        for (uint32_t i = 0; i < count; ++i) {
            const PinUpdateEvent& event = header->events[i];
            instance->queuePinUpdate(hostTime + event.frame, event.pin, event.status, event.value);
        }
        instance->clearCalls();
        instance->process(0, static_cast<int32_t>(frames));
        header->sleeping = askedToSleep(*instance) ? 1 : 0;
        hostTime += frames;
        storeWord(&header->answer, seen);
        futexCall(&header->answer, FutexWake, 1);
    }
    instance.reset();
    return 0;
}
