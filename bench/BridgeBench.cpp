// The round trip of one block through the LV2 bridge: run() of the shell
// timed as a host's audio thread sees it, block after block, with a tempo
// that changes every block so that the module never sleeps. Prints p50,
// p99 and the worst of each bundle's blocks, in three ways:
//   - back to back on a thread of normal scheduling;
//   - back to back on a real-time thread (SCHED_FIFO, as a JACK host's);
//   - paced, on the real-time thread: a pause after each block longer than
//     the helper's spin, so that every block wakes a sleeping helper, as a
//     host's period does.
// The real-time ways are left out, and say so, where the system refuses
// the scheduling.
//
// Beside them, the machine's own floor for the paced way, which no bridge
// can go below: how late the host thread's pauses end, and the round trip
// of the same pacing through a real-time thread of this process that
// sleeps on a futex until it is woken (two wake-ups of a sleeping thread,
// the cost the bridge's spins and early wake-up work around). On a virtual
// machine a sleeping thread's CPU can be off the host's processor for
// milliseconds; the floor shows how often, in the same run.
//
//   bridge_bench BUNDLE...
#include <lv2/core/lv2.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t Block = 256;
constexpr int Blocks = 100000;
constexpr int WarmUp = 1000;
// Longer than the helper's spin (50 us), shorter than a period.
constexpr auto PacedPause = std::chrono::microseconds(300);

struct Way {
    const char* name;
    bool realtime;
    bool paced;
};

const Way ways[] = {
    {"back to back, normal thread", false, false},
    {"back to back, SCHED_FIFO thread", true, false},
    {"paced 0.3 ms, SCHED_FIFO thread", true, true},
};

// A quarter of a 256-frame period at 48 kHz.
constexpr double QuarterPeriodMicroseconds = 1333.0;

// p50, p99, the worst and the count of times of a quarter period or more,
// of what `microseconds` timed (blocks, or the pauses after them).
const char* const Blocks256 = "blocks of 256 frames";
const char* const Pauses = "pauses";

void printFigures(const std::string& what, std::vector<double>& microseconds, const char* timed,
    const char* after = "")
{
    std::sort(microseconds.begin(), microseconds.end());
    const size_t count = microseconds.size();
    const auto over = std::count_if(microseconds.begin(), microseconds.end(),
        [](double time) { return time >= QuarterPeriodMicroseconds; });
    std::printf("%s: %zu %s: p50 %.1f us, p99 %.1f us, worst %.1f us, %ld of 1.33 ms or more%s\n",
        what.c_str(), count, timed, microseconds[count / 2], microseconds[count * 99 / 100],
        microseconds.back(), static_cast<long>(over), after);
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

bool realTime(int priority)
{
    sched_param parameter{};
    parameter.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
}

// How late each of the host thread's pauses after a timed block ended.
std::vector<double> pausesLate;

void pauseAfterBlock(bool timed)
{
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(PacedPause);
    if (timed)
        pausesLate.push_back(since(start) - static_cast<double>(PacedPause.count()));
}

long futex(uint32_t* word, int operation, uint32_t value)
{
    return syscall(SYS_futex, word, operation, value, nullptr, nullptr, 0);
}

// The paced way's round trip through a real-time thread of this process
// that sleeps on a futex between blocks, and the host thread's pauses.
void benchWakeUps()
{
    uint32_t request = 0, answer = 0;
    bool scheduled = true;
    std::vector<double> microseconds;
    microseconds.reserve(Blocks);
    pausesLate.clear();
    pausesLate.reserve(Blocks);
    std::thread([&] {
        scheduled = realTime(70);
        if (!scheduled)
            return;
        std::thread sleeper([&] {
            realTime(70);
            for (uint32_t seen = 0;;) {
                uint32_t now;
                while ((now = __atomic_load_n(&request, __ATOMIC_ACQUIRE)) == seen)
                    futex(&request, FUTEX_WAIT_PRIVATE, seen);
                seen = now;
                __atomic_store_n(&answer, seen, __ATOMIC_RELEASE);
                futex(&answer, FUTEX_WAKE_PRIVATE, 1);
                if (seen == 0)
                    return;
            }
        });
        for (uint32_t block = 1; block <= WarmUp + Blocks; ++block) {
            const auto start = std::chrono::steady_clock::now();
            __atomic_store_n(&request, block, __ATOMIC_RELEASE);
            futex(&request, FUTEX_WAKE_PRIVATE, 1);
            for (uint32_t now; (now = __atomic_load_n(&answer, __ATOMIC_ACQUIRE)) != block;)
                futex(&answer, FUTEX_WAIT_PRIVATE, now);
            if (block > WarmUp)
                microseconds.push_back(since(start));
            pauseAfterBlock(block > WarmUp);
        }
        __atomic_store_n(&request, 0, __ATOMIC_RELEASE);
        futex(&request, FUTEX_WAKE_PRIVATE, 1);
        sleeper.join();
    }).join();
    if (!scheduled) {
        std::printf("the machine's floor: left out, the system refuses SCHED_FIFO\n");
        return;
    }
    printFigures("the machine's floor, paced 0.3 ms, SCHED_FIFO: a sleeping thread woken and "
                 "answering, no bridge",
        microseconds, Blocks256);
    printFigures(
        "the machine's floor: how late the host thread's 0.3 ms pauses end", pausesLate, Pauses);
}

bool benchBundle(const std::string& bundle, const Way& way)
{
    void* library = dlopen((bundle + "/sep_lv2_shell.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "bridge_bench: %s\n", dlerror());
        return false;
    }
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = entry != nullptr ? entry(0) : nullptr;
    if (descriptor == nullptr) {
        std::fprintf(stderr, "bridge_bench: %s has no plug-in\n", bundle.c_str());
        return false;
    }
    const LV2_Feature* features[] = {nullptr};
    LV2_Handle handle =
        descriptor->instantiate(descriptor, 48000.0, (bundle + "/").c_str(), features);
    if (handle == nullptr) {
        std::fprintf(stderr, "bridge_bench: %s does not instantiate\n", bundle.c_str());
        return false;
    }
    // The tempo module's ports: BPM, quantize, dotted, delay time.
    std::vector<float> bpm(Block), delay(Block);
    float quantize = 2.0f, dotted = 0.0f;
    descriptor->connect_port(handle, 0, bpm.data());
    descriptor->connect_port(handle, 1, &quantize);
    descriptor->connect_port(handle, 2, &dotted);
    descriptor->connect_port(handle, 3, delay.data());
    descriptor->activate(handle);
    std::vector<double> microseconds;
    microseconds.reserve(Blocks);
    pausesLate.clear();
    pausesLate.reserve(Blocks);
    bool scheduled = true;
    // The host's audio thread: a thread of its own, as in a host.
    std::thread([&] {
        if (way.realtime) {
            scheduled = realTime(70);
            if (!scheduled)
                return;
        }
        for (int block = 0; block < WarmUp + Blocks; ++block) {
            for (uint32_t i = 0; i < Block; ++i)
                bpm[i] = 60.0f + static_cast<float>((block + i) % 240);
            const auto start = std::chrono::steady_clock::now();
            descriptor->run(handle, Block);
            if (block >= WarmUp)
                microseconds.push_back(since(start));
            if (way.paced)
                pauseAfterBlock(block >= WarmUp);
        }
    }).join();
    const bool answered = delay[Block - 1] != 0.0f;
    descriptor->deactivate(handle);
    descriptor->cleanup(handle);
    dlclose(library);
    if (!scheduled) {
        std::printf("%s, %s: left out, the system refuses SCHED_FIFO\n", bundle.c_str(), way.name);
        return true;
    }
    printFigures(bundle + ", " + way.name, microseconds, Blocks256,
        answered ? "" : " (NO ANSWER: the output is silence)");
    if (way.paced)
        printFigures(bundle + ", how late the host thread's 0.3 ms pauses end", pausesLate, Pauses);
    return answered;
}

} // namespace

int main(int argc, char** argv)
{
    bool ok = argc > 1;
    for (const Way& way : ways) {
        for (int i = 1; i < argc; ++i)
            ok = benchBundle(argv[i], way) && ok;
    }
    benchWakeUps();
    return ok ? 0 : 1;
}
