// Fault for the uninitialised-reads check: an output offset that the
// constructor never sets, added to every output frame. The instance holds a
// scratch of 2^18 frames, so it is larger than the system's allocators serve
// from recycled memory: it gets fresh pages, which read zero, and the offset
// is 0 in every run of every other check. A host whose allocator recycles
// memory plays whatever those bytes held.
#include "FaultyOutput.h"

#include <sep/Entry.h>

namespace {

class UninitialisedMemberModule : public faulty::OutputTamperingModule {
public:
    explicit UninitialisedMemberModule(sep::HostCallback callback)
        : OutputTamperingModule(callback)
    {
        // scratch and offset are left as the allocator gave them.
    }

    void tamper(float* output, int32_t offset, int32_t frames) override
    {
        for (int32_t i = offset; i < offset + frames; ++i)
            output[i] += outputOffset;
        scratch[static_cast<uint32_t>(frames) % ScratchFrames] = output[offset];
    }

private:
    static constexpr uint32_t ScratchFrames = 1u << 18;
    float scratch[ScratchFrames];
    float outputOffset;
};

} // namespace

SEP_MODULE_ENTRY(UninitialisedMemberModule)
