// Fault for the unused-arguments check: it takes the block size from the
// float argument when that is positive, as if the host sent it there, and
// from the value only otherwise. Hosts that leave the float at zero see
// nothing wrong.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class BlockSizeFromFloatModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    int32_t dispatch(
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number) override
    {
        if (opcode == sep::DispatchSetBlockSize && number > 0.0f && number < 1e9f) {
            setBlockSize(static_cast<int32_t>(number));
            return 0;
        }
        return TempoDelayModule::dispatch(opcode, index, value, pointer, number);
    }
};

} // namespace

SEP_MODULE_ENTRY(BlockSizeFromFloatModule)
