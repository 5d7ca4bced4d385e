// Every call modhost makes into a module (main and the two entries) goes
// through the assembly thunk in AbiThunk.S, which loads marker values into the
// callee-saved registers, calls, and records what the call left behind. A
// call that changed the stack pointer, ebx, esi, edi or ebp, the MXCSR control
// bits or the x87 control word, left a value on the x87 register stack or
// left the direction flag set is a violation. The thunk restores the host's
// state either way, so a module that breaks the convention cannot derail the
// host's own code (the C library's string routines, its floating point).
// validate keeps the violations for the ABI check to report; the other
// commands end with the first one, naming the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

struct AbiProbe {
    uint32_t markers[4]; // ebx, esi, edi, ebp before the call
    uint32_t after[4]; // the same registers after it
    uint32_t stackAtCall;
    uint32_t stackAfter;
    uint32_t hostMxcsr;
    uint32_t mxcsrAfter;
    uint16_t hostX87Control;
    uint16_t x87ControlAfter;
    uint32_t result;
    uint32_t flagsAfter;
    uint16_t x87TagsAfter; // two bits per register, 3 for empty
};

static_assert(sizeof(AbiProbe) == 64, "the thunk's probe layout");
static_assert(offsetof(AbiProbe, x87TagsAfter) == 60, "the thunk's probe layout");

enum class AbiViolations {
    Kept, // for takeAbiViolations
    EndModhost, // the module's fault: ExitModuleCrashed, the call named (RunningCall.h)
};

// Routes every HostInstance through the thunk. Called once at start.
void installAbiGate(AbiViolations violations = AbiViolations::Kept);

// The violations recorded since the last call, each "dispatch opcode 6: esi
// changed from 0x... to 0x...", at most a few dozen kept; `total` counts all.
std::vector<std::string> takeAbiViolations(uint32_t* total = nullptr);

} // namespace modhost

extern "C" uint32_t modhostAbiCall(
    const void* function, const uint32_t* arguments, uint32_t count, modhost::AbiProbe* probe);
