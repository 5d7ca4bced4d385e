// Fault for the block-split check: the module reads its stream variables in
// the first process call that finds them set and keeps those addresses for
// good, so a host that hands it other buffers later still gets the first.
#include "FaultyOutput.h"

#include <sep/Entry.h>

namespace {

class KeptBufferAddressesModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        float** tempos = faulty::streamVariable(*this, BpmPin);
        float** delays = faulty::streamVariable(*this, DelayTimePin);
        if (tempos != nullptr && delays != nullptr) {
            if (keptDelays == nullptr) {
                keptTempos = *tempos;
                keptDelays = *delays;
            } else {
                *tempos = keptTempos;
                *delays = keptDelays;
            }
        }
        TempoDelayModule::processWithEvents(offset, frames);
    }

private:
    float* keptTempos = nullptr;
    float* keptDelays = nullptr;
};

} // namespace

SEP_MODULE_ENTRY(KeptBufferAddressesModule)
