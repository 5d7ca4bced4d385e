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
//   bridge_bench BUNDLE...
#include <lv2/core/lv2.h>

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
    bool scheduled = true;
    // The host's audio thread: a thread of its own, as in a host.
    std::thread([&] {
        if (way.realtime) {
            sched_param parameter{};
            parameter.sched_priority = 70;
            scheduled = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
            if (!scheduled)
                return;
        }
        for (int block = 0; block < WarmUp + Blocks; ++block) {
            for (uint32_t i = 0; i < Block; ++i)
                bpm[i] = 60.0f + static_cast<float>((block + i) % 240);
            const auto start = std::chrono::steady_clock::now();
            descriptor->run(handle, Block);
            const auto end = std::chrono::steady_clock::now();
            if (block >= WarmUp)
                microseconds.push_back(
                    std::chrono::duration<double, std::micro>(end - start).count());
            if (way.paced)
                std::this_thread::sleep_for(PacedPause);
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
    std::sort(microseconds.begin(), microseconds.end());
    // A quarter of a 256-frame period at 48 kHz.
    const auto over = std::count_if(
        microseconds.begin(), microseconds.end(), [](double time) { return time >= 1333.0; });
    std::printf("%s, %s: %d blocks of %u frames: p50 %.1f us, p99 %.1f us, worst %.1f us, %ld "
                "blocks of 1.33 ms or more%s\n",
        bundle.c_str(), way.name, Blocks, Block, microseconds[Blocks / 2],
        microseconds[Blocks * 99 / 100], microseconds.back(), static_cast<long>(over),
        answered ? "" : " (NO ANSWER: the output is silence)");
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
    return ok ? 0 : 1;
}
