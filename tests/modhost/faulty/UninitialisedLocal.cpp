// Fault for the uninitialised-reads check: a local window of the block's
// output behind a lead-in of 1024 frames, which the filter meant to hold the
// frames before the block and which nothing ever writes; a correction is
// read from its first frame. It lies 20 KiB down the stack, deeper than any
// of the host's calls reach, where the stack still reads zero in every run of
// every other check. On a host's audio thread, whose stack holds whatever ran
// there before, the correction is anything.
#include "FaultyOutput.h"

#include <sep/Entry.h>

namespace {

class UninitialisedLocalModule : public faulty::OutputTamperingModule {
public:
    using OutputTamperingModule::OutputTamperingModule;

    void tamper(float* output, int32_t offset, int32_t frames) override
    {
        constexpr int32_t LeadIn = 1024;
        constexpr int32_t WindowFrames = 4096;
        float window[LeadIn + WindowFrames];
        const int32_t held = frames < WindowFrames ? frames : WindowFrames;
        for (int32_t i = 0; i < held; ++i)
            window[LeadIn + i] = output[offset + i];
        // Read from its place on the stack, as code built without
        // optimisation reads it; an optimiser may take any register instead.
        const float correction = *static_cast<volatile float*>(&window[0]);
        for (int32_t i = 0; i < held; ++i)
            output[offset + i] = window[LeadIn + i] - correction;
    }
};

} // namespace

SEP_MODULE_ENTRY(UninitialisedLocalModule)
