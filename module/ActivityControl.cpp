#include "TempoDelayModule.h"

#include <cstdint>
#include <limits>

namespace sep {

// Whichever pin changed, the same three inputs decide. The pin being updated
// already shows its new status, OneShot included. Every update sends exactly
// one status for the output and, while no input streams, restarts the count.
void TempoDelayModule::onPinChange(Pin&)
{
    int32_t highest = pin(BpmPin).status();
    if (pin(QuantizePin).status() > highest)
        highest = pin(QuantizePin).status();
    if (pin(DottedPin).status() > highest)
        highest = pin(DottedPin).status();
    pin(DelayTimePin).sendStatus(static_cast<intptr_t>(sampleClock()), highest);
    if (highest >= Streaming) {
        setProcessRoutine(&TempoDelayModule::convertBlock);
    } else {
        sleepCountdown = blockSize();
        setProcessRoutine(&TempoDelayModule::convertAndCountDown);
    }
}

// The request goes out at the end of the run in which the count is spent (the
// run is not cut there), and after every later run that finds the queue
// empty; a queued event, due now or later, holds it back. The count saturates
// so that a module left running for 2^31 frames stays due to sleep.
void TempoDelayModule::convertAndCountDown(int32_t offset, int32_t frames)
{
    convertBlock(offset, frames);
    const int64_t remaining = static_cast<int64_t>(sleepCountdown) - frames;
    sleepCountdown = remaining < std::numeric_limits<int32_t>::min()
        ? std::numeric_limits<int32_t>::min()
        : static_cast<int32_t>(remaining);
    if (sleepCountdown > 0)
        return;
    if (hasPendingEvents())
        return;
    hostCall(HostSleepRequest);
}

} // namespace sep
