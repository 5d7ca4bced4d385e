#include "checks/Checks.h"

#include "session/Session.h"

namespace modhost {

CheckResult runCheck(const CheckDefinition& check, CheckContext& context)
{
    ModuleFacts facts;
    if ((check.needs & NeedsDescriptor) != 0) {
        if (!learnFacts(context.library.main(), facts))
            return {Verdict::Failed, "main returned no descriptor"};
        context.facts = &facts;
    }
    if ((check.needs & NeedsOutputStream) == NeedsOutputStream && outputStreams(facts).empty())
        return skipped("the module describes no output stream");
    const CheckResult result = check.run(context);
    context.facts = nullptr;
    return result;
}

const std::vector<CheckDefinition>& allChecks()
{
    static const std::vector<CheckDefinition> checks = {
        {"descriptor",
            "descriptor bytes as main returns them, unchanged afterwards; main calls no host; "
            "every host call names the descriptor",
            checkDescriptor},
        {"opcodes",
            "unknown opcodes answer 0; descriptions the same whenever asked, none past the last "
            "pin",
            checkOpcodes},
        {"texts",
            "every text handed out lies in the library's image and reads the same after its "
            "instance is gone",
            checkTexts},
        {"states",
            "every opcode in every state, before open included, pin indices -1, count and very "
            "large; process calls accepted before open",
            checkStates},
        {"block-split",
            "one session, however its blocks are cut and wherever its buffers lie, gives the same "
            "output and host calls",
            checkBlockSplit, NeedsOutputStream},
        {"sleep",
            "a host that lets the module sleep, outputs held, sees what one that keeps calling "
            "sees; no sleep request while events are queued",
            checkSleep},
        {"guard-pages",
            "no read or write outside the block's frames or the records the host passes",
            checkGuardPages},
        {"abi",
            "every call keeps stack pointer, callee-saved registers, MXCSR, x87 control word and "
            "an empty x87 stack, and returns with the direction flag clear",
            checkAbi},
        {"isolation",
            "two instances in turn, quiet and closed at their own times, each show the host what a "
            "lone one does",
            checkIsolation},
        {"lifetime", "1000 create/open/close and load/unload cycles leave no growth in memory",
            checkLifetime},
        {"output-sanity",
            "no NaN from finite inputs, no subnormal output, every output frame written",
            checkOutputSanity, NeedsOutputStream},
        {"realtime", "no allocator, lock or system call of the library's own inside a process call",
            checkRealtime},
        {"clock-origin",
            "a session started at 0, below 2^31 and across 2^32 gives the same output and host "
            "calls",
            checkClockOrigin},
        {"long-session", "past 2^31 and 2^32 frames a session behaves as in its first blocks",
            checkLongSession},
        {"stale-events", "events behind the clock are applied once, at once, inside the block",
            checkStaleEvents},
        {"ties", "of several updates of one pin at one time stamp, the last queued decides",
            checkTies, NeedsOutputStream},
        {"close-pending",
            "1000 closes with events queued, after one or two opens, leave the heap as closes "
            "after them",
            checkClosePending},
        {"unused-arguments", "garbage in the arguments an opcode does not use changes nothing",
            checkUnusedArguments},
        {"host-pin-counts",
            "every host pin count, from negative to huge, leaves the described pins working",
            checkHostPinCounts},
        {"input-buffers",
            "no call writes to an input stream's buffer: the host owns it, the module reads it",
            checkInputBuffers},
        {"defaults",
            "a fresh instance renders as one whose inputs were updated to their default texts",
            checkDefaults, NeedsOutputStream},
    };
    return checks;
}

} // namespace modhost
