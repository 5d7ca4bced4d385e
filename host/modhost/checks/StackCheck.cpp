// Stack use of a process call. Hosts run modules on audio threads whose
// stacks are often small, and a deep call overflows them where nothing warns.
// Before each process call the stack below the caller is filled with a
// pattern; after it, the deepest byte that no longer holds the pattern is as
// far as the call (the host's few frames on the way in included) reached.
#include "checks/Checks.h"

#include "checks/StackFill.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Random.h"
#include "harness/Session.h"

#include <sep/abi/Events.h>

#include <cstdio>

namespace modhost {
namespace {

constexpr int32_t Block = 64;
constexpr uint32_t Length = 24 * Block;
// How deep below the caller the pattern reaches, and what a process call may
// use of it without a warning. Audio threads of 64 KiB are common; the bound
// leaves a module a good part of one.
constexpr size_t Reach = 512 * 1024;
constexpr size_t Bound = 32 * 1024;
constexpr unsigned char Pattern = 0xC5;

} // namespace

const Rule StackRule = {"a process call uses little stack: 32 KiB at most",
    "keep large buffers out of a process call's locals: make them fields of the instance, sized "
    "in open, and avoid deep recursion",
    Severity::Warning};

CheckResult checkStackUse(CheckContext& context)
{
    Findings findings;
    SessionSettings settings;
    settings.length = Length;
    settings.blockSize = 4 * Block;
    Session session(context.library.main(), settings);
    startSession(session, context);
    const ModuleFacts& facts = session.facts();
    size_t deepest = 0;
    uint32_t deepestAt = 0;
    Random random(context.seed);
    static const int32_t frames[] = {64, 1, 0, 256, 63, 128};
    for (int round = 0; session.position() + 256 <= Length; ++round) {
        for (const int32_t pin : valuePins(facts)) {
            const std::vector<int32_t> values = valuesFor(facts.pins[static_cast<size_t>(pin)]);
            session.queue({session.hostTime() + random.below(Block), sep::PinUpdate,
                static_cast<int32_t>(random.below(3)),
                values[random.below(static_cast<uint32_t>(values.size()))], pin});
        }
        for (const int32_t pin : inputStreams(facts))
            session.queue({session.hostTime() + random.below(Block), sep::PinUpdate,
                round % 2 == 0 ? sep::Streaming : sep::Steady, 0, pin});
        session.queue({session.hostTime() + random.below(Block), sep::DataEvent, 1, 2, 0});
        const uint32_t at = session.hostTime();
        const uintptr_t bottom = fillStackBelow(Reach, Pattern);
        session.process(frames[round % (sizeof frames / sizeof frames[0])]);
        const size_t used = stackUsedSince(bottom, Reach, Pattern);
        if (used > deepest) {
            deepest = used;
            deepestAt = at;
        }
    }
    char text[200];
    if (deepest >= Reach) {
        std::snprintf(text, sizeof text,
            "the process call at sample %u used %u KiB of stack or more, all that was measured",
            deepestAt, static_cast<unsigned>(Reach / 1024));
        findings.report(StackRule, text);
    } else if (deepest > Bound) {
        std::snprintf(text, sizeof text,
            "the process call at sample %u used %u bytes of stack, more than %u KiB", deepestAt,
            static_cast<unsigned>(deepest), static_cast<unsigned>(Bound / 1024));
        findings.report(StackRule, text);
    }
    session.close();
    std::snprintf(text, sizeof text,
        "process calls with updates, data events and blocks of 0 to 256 frames: at most %u bytes "
        "of stack (the host's way in included)",
        static_cast<unsigned>(deepest));
    findings.note(text);
    return findings.result();
}

} // namespace modhost
