// Which call into the module runs now, so that a fault or a hang can be
// reported with the call it happened in ("process of samples 0..64"). Set
// before every call; cheap enough to set for every block.
#pragma once

#include <cstdint>

namespace modhost {

// `request` must be a string literal (it is read from a fault handler);
// `from`..`to` are the block's samples for "process"; `beforeOpen` says
// that the instance has not been opened yet, which a fault report names:
// a module must use nothing its open makes there.
void noteRunningCall(
    const char* request, uint32_t from = 0, uint32_t to = 0, bool beforeOpen = false);

// No call into the module runs: a hang guard stops counting.
void noteNoCall();

// The ABI gate brackets every call into the module with these, so that an
// exit is known to come from inside a call or from outside all of them.
void enterModule();
void leaveModule();
bool insideModule();

// While `situation` is set (a text that outlives its use, such as "after
// the sample rate NaN was announced"), a fault or an abort in the module
// fails the running check instead of crashing it: the check is the one that
// holds a module to surviving what the host may send. Null ends that.
void noteFaultsFail(const char* situation);

// Ends modhost with ExitModuleCrashed and "the module broke the calling
// convention in CALL: DETAIL" on standard error, CALL the running one.
[[noreturn]] void endWithBrokenConvention(const char* detail);

} // namespace modhost
