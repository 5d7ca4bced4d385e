// Fault for the host-calls check: the sleep request carries the value 1, a
// "yes, let me sleep", where the request has no value: its value is 0.
#include "HostCallRelay.h"
#include <sep/Entry.h>

namespace {

void sayYes(int32_t opcode, int32_t&, int32_t& value, intptr_t&)
{
    if (opcode == sep::HostSleepRequest)
        value = 1;
}

using SleepRequestWithValueModule = faulty::RelayedHostCallModule<sayYes>;

} // namespace

SEP_MODULE_ENTRY(SleepRequestWithValueModule)
