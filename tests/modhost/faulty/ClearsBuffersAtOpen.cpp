// Fault for the stream-variables check: open resets every field of the
// module, the buffer addresses of its stream pins among them. A host that
// connects its buffers before open, as hosts may, and processes after it
// leaves the module with no buffers; a host that connects after open never
// sees it.
#include "FaultyOutput.h"

#include <sep/Entry.h>

namespace {

class ClearsBuffersAtOpenModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void open() override
    {
        TempoDelayModule::open();
        static const int32_t streams[] = {BpmPin, DelayTimePin};
        for (const int32_t pin : streams) {
            if (float** variable = faulty::streamVariable(*this, pin))
                *variable = nullptr;
        }
    }
};

} // namespace

SEP_MODULE_ENTRY(ClearsBuffersAtOpenModule)
