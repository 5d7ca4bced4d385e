// Fault for the host-calls check: the module reports its output's status 64
// samples after the change, where it believes the change is heard, and so at
// a time that is often past the frames of the call it reports in. A status
// is reported at the module's sample clock.
#include "HostCallRelay.h"
#include <sep/Entry.h>

namespace {

constexpr intptr_t Latency = 64;

void reportLate(int32_t opcode, int32_t&, int32_t&, intptr_t& pointer)
{
    if (opcode == sep::HostReportStatus)
        pointer += Latency;
}

using StatusLatencyLateModule = faulty::RelayedHostCallModule<reportLate>;

} // namespace

SEP_MODULE_ENTRY(StatusLatencyLateModule)
