// Fault for the descriptor check: one reserved descriptor byte is not zero.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

class DescriptorByteModule : public sep::TempoDelayModule {
public:
    explicit DescriptorByteModule(sep::HostCallback callback)
        : TempoDelayModule(callback)
    {
        reinterpret_cast<unsigned char*>(descriptorAddress())[52] = 0x01;
    }
};

} // namespace

SEP_MODULE_ENTRY(DescriptorByteModule)
