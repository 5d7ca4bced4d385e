#include "ConversionKernels.h"

namespace sep {
namespace {

bool always() { return true; }

const ConversionKernel Kernels[] = {
    {"exact", convertExact, always},
    {"sse2", convertSse2, always}, // the library is built for SSE2 processors
    {"avx", convertAvx, processorRunsAvx},
    {"avx2", convertAvx2, processorRunsAvx2},
};
constexpr int32_t KernelCount = sizeof Kernels / sizeof Kernels[0];

const ConversionKernel* fastestSupported()
{
    for (int32_t k = KernelCount - 1; k > 0; --k) {
        if (Kernels[k].supported())
            return &Kernels[k];
    }
    return &Kernels[0];
}

} // namespace

// Instances on several threads share it without a lock: it is only read
// once the library has loaded.
const ConversionKernel* const selectedKernel = fastestSupported();

// The rule as written, one position after the other: the reference the
// vector kernels are proved against, and the kernel for buffers that overlap
// in a way that makes the order of reads and writes visible.
float convertExact(const float* tempos, float* delayTimes, int32_t frames, double factor,
    bool dotted, float lastDelayTime)
{
    float last = lastDelayTime;
    for (int32_t p = 0; p < frames; ++p) {
        const float tempo = tempos[p];
        if (tempo > 0.0f) {
            last = exactDelayTime(tempo, factor, dotted);
            delayTimes[p] = last;
        } else {
            delayTimes[p] = 0.0f;
        }
    }
    return last;
}

ConversionKernelList conversionKernels() { return {Kernels, KernelCount}; }

} // namespace sep
