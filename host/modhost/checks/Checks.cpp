#include "checks/Checks.h"

#include "harness/PinRoles.h"
#include "harness/Session.h"

namespace modhost {

namespace {

// What every check needs first; a module that breaks it breaks no check's own rule.
const Rule MainGivesADescriptor = {"`main` returns the address of a new instance's descriptor",
    "return from main the address of the descriptor inside the instance it made; null only when "
    "there is no memory for the instance"};

// Thrown by requireDescriptor, out of the check's routine to runNeeded.
struct NoDescriptor { };

CheckResult noDescriptor()
{
    Findings findings;
    findings.report(MainGivesADescriptor, "main returned no descriptor");
    return findings.result();
}

CheckResult runNeeded(const CheckDefinition& check, CheckContext& context)
{
    ModuleFacts facts;
    if ((check.needs & NeedsDescriptor) != 0) {
        if (!learnFacts(context.library.main(), facts))
            return noDescriptor();
        context.facts = &facts;
    }
    if ((check.needs & NeedsOutputStream) == NeedsOutputStream && outputStreams(facts).empty())
        return skipped("the module describes no output stream");
    CheckResult result;
    try {
        result = check.run(context);
    } catch (const NoDescriptor&) {
        result = noDescriptor();
    }
    context.facts = nullptr;
    return result;
}

} // namespace

void requireDescriptor(bool created)
{
    if (!created)
        throw NoDescriptor();
}

void startSession(Session& session, const CheckContext& context)
{
    requireDescriptor(session.created());
    session.fillRamps(context.seed);
    session.open();
}

CheckResult runCheck(const CheckDefinition& check, CheckContext& context)
{
    CheckResult result = runNeeded(check, context);
    attributeFindings(result, check.rule);
    return result;
}

const std::vector<CheckDefinition>& allChecks()
{
    static const std::vector<CheckDefinition> checks = {
        {"binary",
            "the library's file exports main alone and needs at load nothing but the system's own "
            "libraries",
            {"the library exports one function, `main`, by name, and needs nothing at load but "
             "the system's own libraries",
                "export main alone (an export list or version script naming only main, every other "
                "symbol hidden) and link the C++ runtime and every other library in statically"},
            checkBinary},
        {"descriptor",
            "descriptor bytes as main returns them, unchanged afterwards; main calls no host; "
            "every host call names the descriptor",
            {"`main` hands over a descriptor of 108 fixed bytes that nothing writes afterwards, "
             "and makes no host call; every host call names the instance by its descriptor's "
             "address",
                "fill the descriptor once in main (magic, the two entries, the instance, 1 at "
                "offset 40, zero elsewhere) and never write it again; call no host in main or a "
                "constructor; pass the address main returned as the first argument of every host "
                "call"},
            checkDescriptor},
        {"opcodes",
            "unknown opcodes answer 0; descriptions the same whenever asked, none past the last "
            "pin",
            {"an opcode the dispatcher does not know answers 0 and does nothing; a pin's and the "
             "module's description are the same every time they are asked; no pin past the last is "
             "described",
                "answer 0 to an unknown opcode and do nothing; fill descriptions from constants, "
                "whatever the settings or state; for an index past the last pin answer 0 and write "
                "nothing"},
            checkOpcodes},
        {"texts",
            "every text handed out lies in the library's image and reads the same after its "
            "instance is gone",
            {"the texts a module hands out are constant and live as long as the library",
                "hand out the addresses of constant strings of the library, never of copies on the "
                "heap or the stack, nor of a buffer written later"},
            checkTexts},
        {"text-formats",
            "every text there, ending in the image, without control characters; lists label=value; "
            "defaults decimal numbers, a list pin's one of its values",
            {"every text is there and reads as a host reads it: no control character (the about "
             "text's lines separated by a line feed alone), an Enumerated pin's list "
             "`label=value,...` with decimal integer values, a default text a decimal number (an "
             "integer for a pin that takes integers, one of the values of an Enumerated pin's "
             "list)",
                "write the module's name, identifier and about text and each pin's name as "
                "constant strings of the library; separate lines by \"\\n\" alone; write a list as "
                "label=value entries joined by single commas, nothing around '='; give a default "
                "as the decimal value, \"1\", not a label"},
            checkTextFormats},
        {"states",
            "every opcode in every state, before open included, pin indices -1, count and very "
            "large; process calls accepted before open",
            {"every request is accepted in every state of an instance, process calls before open "
             "included, and answered as its opcode says; the module calls the host only where a "
             "request makes it",
                "accept every request in every state, processing before open included; answer each "
                "opcode as its table says (opcode 10: 1 exactly when nothing is queued); call the "
                "host only inside the requests that make those calls"},
            checkStates},
        {"host-calls",
            "every host call a served opcode with its arguments in range, a status at a time "
            "inside "
            "its block; each Forwarded update handed on",
            {"a module calls the host with the opcodes it serves (0, 1, 2, 3, 4, 8, 10, 14) and "
             "the "
             "arguments each fixes: a pin index inside the pin table, zeros where the opcode has "
             "none, a float of 0.0, a status at the module's sample clock inside the current "
             "block; a Forwarded pin hands each update's value on once",
                "pass 0 in every argument an opcode does not name and 0.0 as the float; report a "
                "status at the sample clock as it reads when the change is applied; for a "
                "Forwarded pin call opcode 2 once per update, with its index and the update's "
                "value"},
            checkHostCalls},
        {"threads",
            "every host call on the host's thread inside its request; no thread of the module's "
            "own left running",
            {"the module has no thread of its own: every host call comes on the host's thread, "
             "inside the host's request",
                "do the work inside the host's calls, on the thread that makes them; start no "
                "thread, timer or loop of your own"},
            checkThreads},
        {"odd-settings",
            "sample rates and block sizes zero, negative, huge, tiny and NaN survived, and "
            "forgotten once sound ones come",
            {"the settings are stored unchecked: a module survives every sample rate and block "
             "size a host may announce (zero, negative, huge, tiny, infinite, NaN) and forgets an "
             "odd one once a sound one comes",
                "store the settings as they come; where one sizes or divides something, check it "
                "there (a rate that is not a positive finite number, a block size below 1) and use "
                "a safe value instead; keep nothing derived from an odd setting once a new one "
                "comes"},
            checkOddSettings},
        {"block-split",
            "one session, however its blocks are cut and wherever its buffers lie, gives the same "
            "output and host calls",
            {"events take effect at exactly their sample and a routine works in the buffers of the "
             "current call, however the host cuts its blocks and wherever it puts its buffers",
                "cut each process call at its events' time stamps and apply each between the "
                "frames before and after it; read the buffer addresses from the stream variables "
                "in every call; count time in frames, not in calls"},
            checkBlockSplit, NeedsOutputStream},
        {"sleep",
            "a host that lets the module sleep, outputs held, sees what one that keeps calling "
            "sees; no sleep request while events are queued",
            {"sleeping changes nothing the host sees; no sleep request while events are queued; "
             "opcode 10 says whether any are",
                "ask to sleep only while no input streams and no event is pending (the module's "
                "own scheduled calls included), and only once another block would not change the "
                "output; answer opcode 10 with 1 exactly when no event is pending"},
            checkSleep},
        {"guard-pages",
            "no read or write outside the block's frames or the records the host passes",
            {"a routine reads and writes only the frames `[offset, offset + frames)` of the "
             "current call, none in a call of 0 frames, and a request only the record it is given",
                "touch only frames offset to offset + frames - 1 of each buffer, none when frames "
                "is 0, and only the fields of the record a request passes"},
            checkGuardPages},
        {"abi",
            "every call keeps stack pointer, callee-saved registers, MXCSR, x87 control word and "
            "an empty x87 stack, and returns with the direction flag clear",
            {"every call keeps the cdecl boundary: the stack, the callee-saved registers, the "
             "floating-point control state, an empty x87 stack and a clear direction flag",
                "declare every entry cdecl, keep ebx, esi, edi and ebp, restore any floating-point "
                "control word you change before returning, leave the x87 stack empty and the "
                "direction flag clear"},
            checkAbi},
        {"isolation",
            "two instances in turn, quiet and closed at their own times, each show the host what a "
            "lone one does",
            {"instances share no mutable state",
                "keep every state that changes in the instance, never in a global or a static "
                "variable"},
            checkIsolation},
        {"lifetime", "1000 create/open/close and load/unload cycles leave no growth in memory",
            {"an instance releases everything it took when it is closed, and the library when it "
             "is unloaded",
                "release in close or the destructor everything the instance allocated (pin table, "
                "queued events, scheduled calls, buffers), and at unload what the library "
                "allocated"},
            checkLifetime},
        {"output-sanity",
            "every output frame written; no NaN, infinity or subnormal from finite inputs (a "
            "warning)",
            {"every output frame of a call is written",
                "write every frame of every output stream in every call, the frames the routine "
                "leaves alone included"},
            checkOutputSanity, NeedsOutputStream},
        {"realtime", "no allocator, lock or system call of the library's own inside a process call",
            RealtimeRule, checkRealtime},
        {"stack-use", "a process call uses 32 KiB of stack at most (a warning)", StackRule,
            checkStackUse},
        {"uninitialised-reads",
            "runs with heap blocks and stack filled with different bytes give the same output and "
            "host calls (a warning)",
            UninitialisedRule, checkUninitialisedReads},
        {"clock-origin",
            "a session started at 0, below 2^31 and across 2^32 gives the same output and host "
            "calls",
            {"the sample clock is an unsigned 32-bit count that wraps and is compared as a plain "
             "number: where the host's time line starts changes only the times",
                "make nothing depend on where the host's time line starts: keep times unsigned "
                "32-bit, measure between them by unsigned differences, and let no wrap between two "
                "times change a decision"},
            checkClockOrigin},
        {"long-session", "past 2^31 and 2^32 frames a session behaves as in its first blocks",
            {"a module behaves alike however long it runs: no count of its own wraps or runs out",
                "keep counts that cannot wrap within a session, or that stop at their end (a "
                "countdown held at 0)"},
            checkLongSession},
        {"stale-events", "events behind the clock are applied once, at once, inside the block",
            {"an event the clock has passed is applied once, at once, and never reaches outside "
             "the block",
                "apply an event whose time stamp the clock has passed at the block's first frame; "
                "never compute a frame from a time stamp without clamping it into the block"},
            checkStaleEvents},
        {"ties", "of several updates of one pin at one time stamp, the last queued decides",
            {"events with one time stamp apply in the order they were queued: the last update of a "
             "pin decides",
                "queue an event after every queued event of the same time stamp, and apply all of "
                "them, in order"},
            checkTies, NeedsOutputStream},
        {"close-pending",
            "1000 closes with events queued, after one or two opens, leave the heap as closes "
            "after them",
            {"closing an instance leaves nothing behind, whatever is still queued",
                "release in the destructor every event still queued and every call still "
                "scheduled, and whatever a note of them holds"},
            checkClosePending},
        {"unused-arguments", "garbage in the arguments an opcode does not use changes nothing",
            {"a request reads only the arguments its opcode names",
                "read only the arguments the opcode names: opcode 2 the float, 3 the value, 6 the "
                "index and the pointer, 4, 5, 7 and 9 the pointer"},
            checkUnusedArguments},
        {"host-pin-counts",
            "every host pin count, from negative to huge, leaves the described pins working",
            {"the host's pin count only adds pins: the described pins work whatever it is",
                "make the pin table the larger of the described count and the host's (compared "
                "signed), and keep the described pins working whatever the host answers"},
            checkHostPinCounts},
        {"input-buffers",
            "no call writes to an input stream's buffer: the host owns it, the module reads it",
            {"the host owns its input buffers; the module only reads them",
                "never write an input buffer: compute into storage of your own or into the output"},
            checkInputBuffers},
        {"stream-variables",
            "each Stream pin's variable is its own, in each instance, and holds the host's buffer "
            "address after every request",
            {"a Stream pin's variable holds the host's buffer address: each stream pin has one of "
             "its own, in each instance, and the module never writes it",
                "give each Stream pin a field of the instance of its own and only read it: the "
                "host "
                "writes its buffer's address there, before or after open, and an update of a "
                "stream pin carries only its status; reset the other fields in open, never the "
                "buffer addresses"},
            checkStreamVariables},
        {"defaults",
            "a fresh instance renders as one whose inputs were updated to their default texts",
            {"a pin's default text is the value its variable starts with: a starting value is "
             "stated once",
                "start each value pin's variable at the value its default text names, or give the "
                "starting value as the default text"},
            checkDefaults, NeedsOutputStream},
    };
    return checks;
}

} // namespace modhost
