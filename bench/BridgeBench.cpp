// The round trip of one block through the LV2 bridge: run() of the shell
// timed as a host's audio thread sees it, block after block, with a tempo
// that changes every block so that the module never sleeps. Prints p50,
// p99 and the worst of each bundle's blocks.
//
//   bridge_bench BUNDLE...
#include <lv2/core/lv2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Block = 256;
constexpr int Blocks = 100000;
constexpr int WarmUp = 1000;

bool benchBundle(const std::string& bundle)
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
    for (int block = 0; block < WarmUp + Blocks; ++block) {
        for (uint32_t i = 0; i < Block; ++i)
            bpm[i] = 60.0f + static_cast<float>((block + i) % 240);
        const auto start = std::chrono::steady_clock::now();
        descriptor->run(handle, Block);
        const auto end = std::chrono::steady_clock::now();
        if (block >= WarmUp)
            microseconds.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    const bool answered = delay[Block - 1] != 0.0f;
    descriptor->deactivate(handle);
    descriptor->cleanup(handle);
    dlclose(library);
    std::sort(microseconds.begin(), microseconds.end());
    std::printf("%s through the bridge: %d blocks of %u frames: p50 %.1f us, p99 %.1f us, worst "
                "%.1f us%s\n",
        bundle.c_str(), Blocks, Block, microseconds[Blocks / 2], microseconds[Blocks * 99 / 100],
        microseconds.back(), answered ? "" : " (NO ANSWER: the output is silence)");
    return answered;
}

} // namespace

int main(int argc, char** argv)
{
    bool ok = argc > 1;
    for (int i = 1; i < argc; ++i)
        ok = benchBundle(argv[i]) && ok;
    return ok ? 0 : 1;
}
