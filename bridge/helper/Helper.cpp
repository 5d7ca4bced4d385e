// The bridge's helper: a 32-bit process that hosts one module instance for
// one instance of the shell, block by block, through the shared channel.
//
//   sep-bridge-helper CHANNEL LIBRARY PARENT
//
// CHANNEL is the channel's memory file, which the shell hands over as an
// open descriptor (/proc/self/fd/N; on Windows, as Wine names it), LIBRARY
// the module library, PARENT the shell's process id. The helper ends when
// the shell asks it to, when its parent process ends (however it ends) and
// when the module faults; in the last case it says so in the channel first.
// Whatever ends it, the kernel tells the shell through the channel's robust
// futex word (`helperAlive`), so the shell never waits out a deadline for a
// helper that is gone.
#include "channel/BridgeChannel.h"

#include "host/ModuleCore.h"
#include "host/ModuleLibrary.h"
#include "host/ModulePins.h"

#include <sep/abi/Pins.h>

#include <x86intrin.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>
#else
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

using namespace sepbridge;

ChannelHeader* header = nullptr;
size_t mappedBytes = 0;

// The timeout of the i386 futex call: 32-bit seconds and nanoseconds.
struct Timespec32 {
    int32_t seconds;
    int32_t nanoseconds;
};

// The helper's own words for a failure, kept in the channel for the shell's
// log and printed on standard error.
void failure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void failure(const char* format, ...)
{
    char text[sizeof header->failureText];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "sep-bridge-helper: %s\n", text);
    if (header != nullptr)
        std::memcpy(header->failureText, text, sizeof text);
}

#if defined(_WIN32)

// Under Wine the helper is a Linux process like the shell, and the i386
// system call gate reaches the kernel directly: the two processes share no
// Windows object, only the file's pages.
long linuxCall(long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
    long result;
    __asm__ volatile("int $0x80"
                     : "=a"(result)
                     : "0"(number), "b"(a), "c"(b), "d"(c), "S"(d), "D"(0)
                     : "memory");
    return result;
}
// The i386 numbers of the calls made this way.
constexpr long LinuxMlock = 150;
constexpr long LinuxSchedSetscheduler = 156;
constexpr long LinuxGettid = 224;
constexpr long LinuxFutex = 240;
constexpr long LinuxSetRobustList = 311;
constexpr long LinuxGetRobustList = 312;

long futexCall(uint32_t* word, int operation, uint32_t value, const Timespec32* timeout = nullptr)
{
    return linuxCall(LinuxFutex, reinterpret_cast<long>(word), operation, value,
        reinterpret_cast<long>(timeout));
}

void* mapChannel(const wchar_t* path)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size{};
    const HANDLE mapping = GetFileSizeEx(file, &size)
        ? CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr)
        : nullptr;
    CloseHandle(file);
    if (mapping == nullptr)
        return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    CloseHandle(mapping);
    mappedBytes = static_cast<size_t>(size.QuadPart);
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

// The robust list the kernel walks when a thread ends: glibc's of this
// thread, which Wine made, with the channel's word put in at its head.
struct RobustEntry {
    RobustEntry* next;
};
struct RobustHead {
    RobustEntry list;
    long futexOffset; // from an entry to its futex word
    RobustEntry* pending;
};
RobustHead ownHead;

bool armAlive()
{
    RobustHead* head = nullptr;
    size_t length = 0;
    if (linuxCall(LinuxGetRobustList, 0, reinterpret_cast<long>(&head),
            reinterpret_cast<long>(&length)) != 0)
        return false;
    if (head == nullptr) {
        ownHead = {{&ownHead.list}, -static_cast<long>(sizeof(uint32_t)), nullptr};
        if (linuxCall(LinuxSetRobustList, reinterpret_cast<long>(&ownHead), sizeof ownHead) != 0)
            return false;
        head = &ownHead;
    }
    // The entry lies at the word less the list's offset, inside helperAlive.
    char* word = reinterpret_cast<char*>(&header->helperAlive[0]);
    const long offset = -head->futexOffset;
    if (offset < 4 || offset > 28 || offset % 4 != 0)
        return false;
    auto* entry = reinterpret_cast<RobustEntry*>(word + offset);
    storeWord(&header->helperAlive[0], static_cast<uint32_t>(linuxCall(LinuxGettid)));
    entry->next = head->list.next;
    head->list.next = entry;
    return true;
}

void takeScheduling(int policy, int priority)
{
    linuxCall(LinuxSchedSetscheduler, 0, policy, reinterpret_cast<long>(&priority));
}

void lockMemory() { linuxCall(LinuxMlock, reinterpret_cast<long>(header), mappedBytes); }

uint64_t monotonicNanoseconds()
{
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart) * 1000000000ull /
        static_cast<uint64_t>(frequency.QuadPart);
}

void pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

#else

long futexCall(uint32_t* word, int operation, uint32_t value, const Timespec32* timeout = nullptr)
{
    return syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

void* mapChannel(const char* path)
{
    const int file = open(path, O_RDWR | O_CLOEXEC);
    if (file < 0)
        return nullptr;
    struct stat status;
    void* view = fstat(file, &status) == 0 ? mmap(nullptr, static_cast<size_t>(status.st_size),
                                                 PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
                                           : MAP_FAILED;
    close(file);
    if (view == MAP_FAILED)
        return nullptr;
    mappedBytes = static_cast<size_t>(status.st_size);
    return view;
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

// A process-shared robust mutex whose first word is helperAlive[0], locked
// by this thread for the helper's whole life and never unlocked.
bool armAlive()
{
    static_assert(sizeof(pthread_mutex_t) <= sizeof header->helperAlive, "fits the channel");
    auto* mutex = reinterpret_cast<pthread_mutex_t*>(header->helperAlive);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    const bool locked =
        pthread_mutex_init(mutex, &attributes) == 0 && pthread_mutex_lock(mutex) == 0;
    pthread_mutexattr_destroy(&attributes);
    return locked;
}

void takeScheduling(int policy, int priority)
{
    sched_param parameter{};
    parameter.sched_priority = priority;
    sched_setscheduler(0, policy, &parameter);
}

// What the helper has mapped by now, the module included, stays in memory
// (where the system allows it): a page fault in a block is a wait on the disk.
// Pages are locked as they are touched, so that nothing is read in only for
// the lock.
void lockMemory()
{
    mlockall(MCL_CURRENT | MCL_ONFAULT);
    mlock(header, mappedBytes);
}

uint64_t monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

void pause(int milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

#endif

void announce(HelperState state)
{
    storeWord(&header->helperState, state);
    futexCall(&header->answer, FutexWake, 1);
}

// Time-stamp counter ticks per microsecond, for the spin's bound: reading
// the clock of the system can itself be a system call (under Wine).
uint64_t ticksPerMicrosecond()
{
    const uint64_t startTicks = __rdtsc();
    const uint64_t start = monotonicNanoseconds();
    pause(5);
    const uint64_t ticks = __rdtsc() - startTicks;
    const uint64_t nanoseconds = monotonicNanoseconds() - start;
    return nanoseconds > 0 && ticks > nanoseconds / 1000 ? ticks * 1000 / nanoseconds : 1000;
}

// Opens the module with the channel's settings and connects each stream
// slot to the pin the shell named for it.
bool openModule(sephost::ModuleCore& module, void* mapping)
{
    if (!module.created()) {
        failure("main gives no module");
        return false;
    }
    module.open();
    module.setSampleRate(header->sampleRate);
    module.setBlockSize(static_cast<int32_t>(header->blockSize));
    uint32_t pinCount = 0;
    sep::PinDescription description{};
    while (pinCount < static_cast<uint32_t>(sephost::MaximumDescribedPins) &&
        module.describePin(static_cast<int32_t>(pinCount), description)) {
        ++pinCount;
        description = {};
    }
    header->pinCount = pinCount;
    for (uint32_t slot = 0; slot < header->streamCount; ++slot) {
        const int32_t pin = header->streamPin[slot];
        description = {};
        if (pin < 0 || static_cast<uint32_t>(pin) >= pinCount ||
            !module.describePin(pin, description) || description.dataType != sep::Stream ||
            !module.connectStream(pin, streamSlot(mapping, slot))) {
            failure("pin %d is not a stream of the module", pin);
            return false;
        }
    }
    return true;
}

// When a real-time host's next request is due: the helper learns the
// period between requests, sleeps until shortly before the next one is due
// and spins for it, so that its own wake-up comes before the request
// rather than after it. Any other host's requests are awaited plainly.
struct Pacing {
    bool on = false; // the host's thread is real-time
    uint64_t ticksPerMicrosecond = 1000;
    uint64_t lastRequest = 0; // time-stamp counter at the last request
    uint64_t interval = 0; // between the last two; 0: unknown
};

// How long before a request is due the helper wakes to spin for it.
constexpr uint64_t PreWakeMicroseconds = 200;
// Periods longer than this are not learnt: the host is not playing.
constexpr uint64_t LongestPeriodMicroseconds = 100000;

void sleepOn(uint32_t seen, const Timespec32* timeout)
{
    storeWordThenFence(&header->helperWaiting, 1);
    if (loadWordAfterFence(&header->request) == seen)
        futexCall(&header->request, FutexWait, seen, timeout);
    storeWord(&header->helperWaiting, 0);
}

// The next request past `seen`: spun for a while after an answer, then
// slept on.
uint32_t awaitRequest(uint32_t seen, uint64_t spinTicks, Pacing& pacing)
{
    const uint64_t start = __rdtsc();
    const uint64_t preWake = PreWakeMicroseconds * pacing.ticksPerMicrosecond;
    const bool learnt = pacing.on && pacing.interval != 0;
    const uint64_t due = pacing.lastRequest + pacing.interval;
    uint32_t request;
    while ((request = loadWord(&header->request)) == seen) {
        const uint64_t now = __rdtsc();
        if (now - start < spinTicks) {
            spinPause();
            continue;
        }
        if (learnt && now < due + spinTicks) {
            if (now + preWake < due) {
                const uint64_t microseconds = (due - preWake - now) / pacing.ticksPerMicrosecond;
                const Timespec32 timeout{static_cast<int32_t>(microseconds / 1000000),
                    static_cast<int32_t>(microseconds % 1000000 * 1000)};
                sleepOn(seen, &timeout);
            } else {
                spinPause();
            }
            continue;
        }
        sleepOn(seen, nullptr);
    }
    const uint64_t now = __rdtsc();
    const uint64_t interval = now - pacing.lastRequest;
    pacing.interval =
        pacing.lastRequest != 0 && interval < LongestPeriodMicroseconds * pacing.ticksPerMicrosecond
        ? interval
        : 0;
    pacing.lastRequest = now;
    return request;
}

void answer(uint32_t request)
{
    storeWordThenFence(&header->answer, request);
    if (loadWordAfterFence(&header->shellWaiting) != 0)
        futexCall(&header->answer, FutexWake, 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: sep-bridge-helper CHANNEL LIBRARY PARENT\n");
        return 64;
    }
    watchParent(std::strtoul(argv[3], nullptr, 10));
#if defined(_WIN32)
    // The paths as the shell gave them, whatever their characters: the
    // narrow argv holds only those of the system's code page.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != 4) {
        std::fprintf(stderr, "sep-bridge-helper: cannot read the command line\n");
        return 64;
    }
    void* mapping = mapChannel(wide[1]);
    const std::wstring libraryPath = wide[2];
#else
    void* mapping = mapChannel(argv[1]);
    const std::string libraryPath = argv[2];
#endif
    if (mapping == nullptr) {
        std::fprintf(stderr, "sep-bridge-helper: cannot map the channel %s\n", argv[1]);
        return 66;
    }
    header = channelHeader(mapping);
    if (mappedBytes < sizeof(ChannelHeader) || header->magic != ChannelMagic ||
        header->version != ChannelVersion || header->blockSize == 0 ||
        header->blockSize > MaximumFrames || header->streamCount > MaximumStreams ||
        mappedBytes < channelBytes(header->streamCount)) {
        std::fprintf(stderr, "sep-bridge-helper: %s is not a channel of this version\n", argv[1]);
        return 66;
    }
    catchFaults();
    armAlive();

    sephost::ModuleLibrary library;
    if (!library.load(libraryPath)) {
        failure("%s", library.error().c_str());
        announce(HelperFailed);
        return 66;
    }
    auto module = std::make_unique<sephost::ModuleCore>(library.main());
    if (!openModule(*module, mapping)) {
        announce(HelperFailed);
        return 66;
    }
    lockMemory();
    Pacing pacing;
    pacing.ticksPerMicrosecond = ticksPerMicrosecond();
    const uint64_t spinTicks = pacing.ticksPerMicrosecond * HelperSpinNanoseconds / 1000;
    announce(HelperReady);

    // The module's sample clock follows the frames the shell sent; a block
    // the shell held while the module slept still counts.
    uint32_t hostTime = 0;
    uint32_t seen = 0;
    uint32_t schedulingSeen = 0;
    for (;;) {
        seen = awaitRequest(seen, spinTicks, pacing);
        if (header->command == CommandQuit)
            break;
        const uint32_t serial = loadWord(&header->schedulingSerial);
        if (serial != schedulingSeen) {
            schedulingSeen = serial;
            takeScheduling(header->schedulingPolicy, header->schedulingPriority);
            pacing.on = header->schedulingPolicy != 0;
        }
        const uint32_t frames = header->frames;
        if (frames == 0 || frames > header->blockSize) {
            failure("the shell sent a block of %u frames; the module was opened for 1 to %u",
                frames, header->blockSize);
            announce(HelperFailed);
            return 70;
        }
        if (header->heldFrames != 0) {
            hostTime += header->heldFrames;
            module->answers().sampleTime = hostTime;
            module->resume();
        }
        const uint32_t count =
            header->eventCount < MaximumEvents ? header->eventCount : MaximumEvents;
        for (uint32_t i = 0; i < count; ++i) {
            const PinUpdateEvent& event = header->events[i];
            if (event.pin == DataEventPin)
                module->queueDataEvent(hostTime + event.frame, event.status, event.value);
            else
                module->queuePinUpdate(
                    hostTime + event.frame, event.pin, event.status, event.value);
        }
        module->sleepRequested = false;
        module->process(0, static_cast<int32_t>(frames));
        header->sleeping = module->sleepRequested ? 1 : 0;
        hostTime += frames;
        answer(seen);
    }
    module.reset();
    return 0;
}
