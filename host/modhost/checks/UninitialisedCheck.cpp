// Reads of memory the module never wrote. A host's allocator hands out
// recycled memory and its audio thread's stack holds whatever ran there last,
// so a member, a buffer or a local that is read before it is written plays
// anything. The same session is run with every block the library allocates
// (sandbox/FilledAllocation.h) and the stack below each of the host's calls
// filled with one byte, then with others: output or host calls that follow
// the byte came from memory the module never wrote. The first byte is run
// twice, so that a module whose runs differ for another reason (a state its
// instances share, an address it looks at) is not judged by this check.
// A rule of a portable module: its findings are warnings.
#include "checks/Checks.h"

#include "checks/StackFill.h"
#include "harness/Comparison.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "sandbox/FilledAllocation.h"
#include "sandbox/RunningCall.h"

#include <sep/abi/Events.h>

#include <cstdio>

namespace modhost {
namespace {

constexpr int32_t Block = 64;
constexpr uint32_t Length = 40 * Block;
// Enough for any process call that passes stack-use, and some.
constexpr size_t StackReach = 64 * 1024;
// The reference and the bytes compared with it: a float of ordinary size of
// either sign (-24.2 and 0.747, large integers of either sign, a Boolean
// that is true) and zero.
constexpr unsigned char ReferenceByte = 0xC1;
constexpr unsigned char OtherBytes[] = {0x3F, 0x00};

} // namespace

const Rule UninitialisedRule = {"a module reads no memory it never wrote",
    "initialise every member in the constructor (or open) and every local before it is read, "
    "and clear a buffer when it is allocated (new float[n]() or std::memset): memory from the "
    "allocator and the stack hold anything",
    Severity::Warning};

namespace {

struct Fill {
    unsigned char heap; // every block the library allocates
    unsigned char stack; // below each of the host's calls
};

std::string filledWith(const Fill& fill)
{
    char text[100];
    if (fill.heap == fill.stack)
        std::snprintf(text, sizeof text, "heap blocks and stack filled with 0x%02X", fill.heap);
    else
        std::snprintf(text, sizeof text, "heap blocks filled with 0x%02X, the stack with 0x%02X",
            fill.heap, fill.stack);
    return text;
}

// One run of the session with every new heap block and the stack below each
// request filled as `fill` says: updates of every value of every value pin,
// stream statuses and data events in blocks of 0 to 256 frames, the input
// streams through the stimulus families, a resume midway.
Observed runFilled(CheckContext& context, const Fill& fill)
{
    FilledAllocation::setByte(fill.heap);
    const unsigned char byte = fill.stack;
    const std::string situation = "with " + filledWith(fill);
    noteFaultsFail(situation.c_str());
    SessionSettings settings;
    settings.length = Length;
    settings.blockSize = 4 * Block;
    fillStackBelow(StackReach, byte);
    Session session(context.library.main(), settings);
    if (!session.created())
        noteFaultsFail(nullptr);
    requireDescriptor(session.created());
    Observed seen;
    const ModuleFacts& facts = session.facts();
    session.fillStimuli(context.seed);
    fillStackBelow(StackReach, byte);
    session.open();
    Random random(context.seed);
    static const int32_t frames[] = {64, 1, 0, 256, 63, 128, 17};
    for (uint32_t round = 0; session.position() + 256 <= Length; ++round) {
        for (const int32_t pin : valuePins(facts)) {
            const std::vector<int32_t> values = everyValue(facts.pins[static_cast<size_t>(pin)]);
            fillStackBelow(StackReach, byte);
            session.queue({session.hostTime() + random.below(Block), sep::PinUpdate,
                static_cast<int32_t>(random.below(3)),
                values[(round + static_cast<uint32_t>(pin)) % values.size()], pin});
        }
        for (const int32_t pin : inputStreams(facts)) {
            fillStackBelow(StackReach, byte);
            session.queue({session.hostTime() + random.below(Block), sep::PinUpdate,
                round % 3 == 2 ? sep::Steady : sep::Streaming, 0, pin});
        }
        fillStackBelow(StackReach, byte);
        session.queue({session.hostTime() + random.below(Block), sep::DataEvent,
            static_cast<int32_t>(random.below(128)), static_cast<int32_t>(random.below(65536)), 0});
        if (round == 12) {
            fillStackBelow(StackReach, byte);
            session.resume();
        }
        fillStackBelow(StackReach, byte);
        session.process(frames[round % (sizeof frames / sizeof frames[0])]);
    }
    seen.outputs = session.outputCopies();
    seen.calls = session.calls();
    fillStackBelow(StackReach, byte);
    session.close();
    noteFaultsFail(nullptr);
    return seen;
}

} // namespace

CheckResult checkUninitialisedReads(CheckContext& context)
{
    Findings findings;
    FilledAllocation filling;
    std::string why;
    if (!filling.install(reinterpret_cast<const void*>(context.library.main()), why))
        return skipped("cannot fill the library's allocations: " + why);
    const ModuleFacts& facts = *context.facts;
    const Fill same = {ReferenceByte, ReferenceByte};
    const Observed reference = runFilled(context, same);
    const Observed again = runFilled(context, same);
    const std::string than = "than with " + filledWith(same);
    if (!observedDifferences(filledWith(same) + " again", than, again, reference, facts,
            /*sameBlocks=*/true)
             .empty()) {
        findings.note("two runs with the same memory differ, so what memory holds cannot be told "
                      "from what else changes between runs (isolation and block-split judge "
                      "those): not judged");
        return findings.result();
    }
    // The heap and the stack each on its own, so that a finding says which
    // memory the module read.
    bool heapRead = false;
    bool stackRead = false;
    for (const unsigned char byte : OtherBytes) {
        const Fill fills[] = {{byte, ReferenceByte}, {ReferenceByte, byte}};
        for (const Fill& fill : fills) {
            const bool heap = fill.heap != ReferenceByte;
            bool& found = heap ? heapRead : stackRead;
            if (found)
                continue;
            const Observed seen = runFilled(context, fill);
            const std::vector<std::string> differences =
                observedDifferences(filledWith(fill), than, seen, reference, facts,
                    /*sameBlocks=*/true);
            if (differences.empty())
                continue;
            found = true;
            findings.report(UninitialisedRule,
                differences.front() +
                    (heap ? ": the module read memory from the allocator that it never wrote (a "
                            "member of the instance, a buffer)"
                          : ": the module read a stack location it never wrote (a local "
                            "variable or array read before it is set)"));
        }
    }
    char text[200];
    std::snprintf(text, sizeof text,
        "the same session with heap blocks and stack filled with 0x%02X (twice), and each of "
        "them with 0x%02X and with 0x%02X; %u heap blocks filled",
        ReferenceByte, OtherBytes[0], OtherBytes[1], FilledAllocation::filledBlocks());
    findings.note(text);
    return findings.result();
}

} // namespace modhost
