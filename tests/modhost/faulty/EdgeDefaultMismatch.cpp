// Fault for the defaults check: the sample-and-hold's open starts "edge" at
// falling, though its default text says rising (0), until the host first
// updates it. Under a trigger that never crosses zero neither edge ever
// comes, so both starting values gave the same output.
#include "SampleHold.h"

#include <sep/Entry.h>

namespace {

class EdgeDefaultMismatchModule : public faulty::SampleHoldModule {
public:
    using SampleHoldModule::SampleHoldModule;

    void open() override
    {
        SampleHoldModule::open();
        edge = Falling;
    }
};

} // namespace

SEP_MODULE_ENTRY(EdgeDefaultMismatchModule)
