// Events a careful host still sends: ones whose time stamps the clock has
// already passed, and several updates of one pin at one time stamp.
#include "checks/Checks.h"

#include "checks/KeptSession.h"
#include "harness/Comparison.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "session/FailingSession.h"

#include <sep/abi/Events.h>
#include <sep/abi/Pins.h>

#include <algorithm>

namespace modhost {
namespace {

constexpr int32_t Block = 64;

// ---- stale-events ----

constexpr uint32_t StaleLength = 24 * Block;
constexpr uint32_t LateAt = 4 * Block; // events queued here are stamped before it
constexpr uint32_t SleepAt = 9 * Block; // the host stops calling here ...
constexpr uint32_t Asleep = 2 * Block + 5; // ... for this long, then resumes
constexpr uint32_t AfterResumeAt = SleepAt + Asleep + Block; // late again, a block after the resume
constexpr uint32_t FarAt = 16 * Block; // events far behind the clock

struct Stale {
    int32_t pin;
    int32_t status;
    int32_t value;
    uint32_t behind; // frames behind the clock when queued
};

struct StaleScript {
    std::vector<ScriptEvent> upFront; // from the session's start, none stale
    std::vector<Stale> late; // queued at LateAt
    std::vector<ScriptEvent> beforeSleep; // queued at SleepAt, due while asleep
    std::vector<Stale> afterResume; // queued a block after the resume
    std::vector<Stale> far; // queued at FarAt
};

StaleScript staleScript(const ModuleFacts& facts, uint32_t seed)
{
    StaleScript script;
    const std::vector<int32_t> pins = inputPins(facts);
    Random random(seed);
    auto valueFor = [&](int32_t pin) {
        const PinFacts& described = facts.pins[static_cast<size_t>(pin)];
        if (described.isStream())
            return 0;
        const std::vector<int32_t> values = everyValue(described);
        return values[random.below(static_cast<uint32_t>(values.size()))];
    };
    auto status = [&] { return static_cast<int32_t>(random.below(3)); };
    // Within the guard margin and beyond it, but less than a page of frames
    // behind, so that a module reaching back to them meets the guard page;
    // the far ones come last.
    const uint32_t near[] = {1, 5, Block - 1, Block + 7};
    size_t next = 0;
    for (const int32_t pin : pins) {
        script.upFront.push_back(
            {1 + random.below(LateAt - 1), sep::PinUpdate, status(), valueFor(pin), pin});
        script.late.push_back({pin, status(), valueFor(pin), near[next++ % 4]});
        script.beforeSleep.push_back(
            {SleepAt + 1 + random.below(Asleep - 1), sep::PinUpdate, status(), valueFor(pin), pin});
        script.afterResume.push_back({pin, status(), valueFor(pin), 1 + random.below(3)});
        script.far.push_back({pin, status(), valueFor(pin), next % 2 == 0 ? 1u << 20 : 1u << 30});
        ++next;
    }
    std::stable_sort(script.beforeSleep.begin(), script.beforeSleep.end(),
        [](const ScriptEvent& a, const ScriptEvent& b) { return a.timeStamp < b.timeStamp; });
    // Not in time-stamp order: the module has to order them.
    for (size_t i = script.late.size(); i > 1; --i)
        std::swap(script.late[i - 1], script.late[random.below(static_cast<uint32_t>(i))]);
    return script;
}

// Queues `stale` at the host's current time: as they are, or, for the
// session they are compared with, stamped with the clock in the order of
// their time stamps, which is how a module applies events it is late for.
void queueStale(Session& session, std::vector<Stale> stale, bool stamped)
{
    const uint32_t now = session.hostTime();
    if (stamped)
        std::stable_sort(stale.begin(), stale.end(),
            [](const Stale& a, const Stale& b) { return a.behind > b.behind; });
    for (const Stale& event : stale)
        session.queue({stamped ? now : now - event.behind, sep::PinUpdate, event.status,
            event.value, event.pin});
}

// The frames right next to the block are the guard-pages check's; the guard
// here sits this far out, where a module reaching for a stale event's frame
// ends up.
constexpr uint32_t StaleMargin = 16;

Observed renderStale(
    CheckContext& context, const StaleScript& script, bool stamped, bool guarded, GuardSide side)
{
    SessionSettings settings;
    settings.length = StaleLength + Asleep;
    settings.blockSize = Block;
    settings.startTime = 7000;
    settings.guarded = guarded;
    settings.guardSide = side;
    settings.guardMargin = StaleMargin;
    Session session(context.library.main(), settings);
    startSession(session, context);
    Observed seen;
    // The stimulus families in place of the ramps.
    session.fillStimuli(context.seed);
    const uint32_t start = session.hostTime();
    for (ScriptEvent event : script.upFront) {
        event.timeStamp += start;
        session.queue(event);
    }
    while (session.position() < settings.length) {
        const uint32_t at = session.position();
        if (at == LateAt) {
            // Stale ones must not wait behind one due later.
            session.queue({session.hostTime() + 9, sep::DataEvent, 3, 4, 0});
            queueStale(session, script.late, stamped);
        } else if (at == SleepAt) {
            // Due while the module sleeps: resume raises them, or, for the
            // comparison, they come stamped with the time of the resume.
            for (ScriptEvent event : script.beforeSleep) {
                event.timeStamp = stamped ? start + SleepAt + Asleep : start + event.timeStamp;
                session.queue(event);
            }
            session.skip(Asleep);
            session.resume();
        } else if (at == AfterResumeAt) {
            queueStale(session, script.afterResume, stamped);
        } else if (at == FarAt) {
            queueStale(session, script.far, stamped);
        }
        session.process(Block);
    }
    seen.outputs = session.outputCopies();
    seen.calls = session.calls();
    return seen;
}

} // namespace

CheckResult checkStaleEvents(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    if (valuePins(facts).empty() && inputStreams(facts).empty())
        return skipped("the module has no input pin to update");
    const StaleScript script = staleScript(facts, context.seed);
    const Observed reference = renderStale(context, script, true, true, GuardSide::AgainstEnd);
    // Reaching back to a stale event's frame meets the guard page before the
    // block; a run too long for the frames left, the one after it.
    bool kept = false;
    for (const GuardSide side : {GuardSide::AgainstStart, GuardSide::AgainstEnd}) {
        const Observed seen = renderStale(context, script, false, true, side);
        std::vector<std::string> differences =
            observedDifferences(std::string("stale events, buffers against the guard page ") +
                    (side == GuardSide::AgainstStart ? "before" : "after") + " the block",
                "than with the same events stamped with the clock", seen, reference, facts,
                /*sameBlocks=*/true);
        if (!differences.empty() && !kept) {
            // Recorded in session-long buffers, whose offsets are the
            // frames of the session, as replay hands them over: the stale
            // events as they came, with what the stamped ones gave.
            FailingComparison failing{"stale-events",
                recordSession([&] { renderStale(context, script, false, false, side); }), &facts,
                seen, reference};
            expectOutputs(failing.session, facts, reference.outputs);
            expectCallsOfBlocks(failing.session, reference.calls);
            differences.front() += keepAndName(context, failing);
            kept = true;
        }
        for (const std::string& difference : differences)
            findings.fail(difference);
    }
    findings.note(std::to_string(script.late.size() + script.beforeSleep.size() +
                      script.afterResume.size() + script.far.size()) +
        " stale events (queued late, passed by a resume, 2^20 and 2^30 frames behind) in guarded "
        "blocks");
    return findings.result();
}

// ---- ties ----

namespace {

constexpr uint32_t TieLength = 12 * Block;
// Inside a block, on a block's first frame and on its last.
constexpr uint32_t TieTimes[] = {2 * Block + 17, 5 * Block, 9 * Block - 1};

// The values queued at one time stamp, the deciding one last; the first
// differs from it, so that applying them in any other order shows.
std::vector<int32_t> tieValues(const PinFacts& pin, Random& random)
{
    std::vector<int32_t> values = everyValue(pin);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    if (values.size() < 2)
        values = {0, 1, 3};
    for (size_t i = values.size(); i > 1; --i)
        std::swap(values[i - 1], values[random.below(static_cast<uint32_t>(i))]);
    values.resize(std::min<size_t>(values.size(), 3));
    return values;
}

} // namespace

// The host calls differ by design (one notification per update); what the
// last update decides is the output.
CheckResult checkTies(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    Random random(context.seed);
    size_t pins = 0;
    bool kept = false;
    for (const PinFacts& pin : facts.pins) {
        if (!pin.storesValue())
            continue;
        ++pins;
        std::vector<ScriptEvent> tied;
        std::vector<ScriptEvent> last;
        std::string groups;
        for (const uint32_t time : TieTimes) {
            const std::vector<int32_t> values = tieValues(pin, random);
            std::string group;
            for (const int32_t value : values) {
                tied.push_back({time, sep::PinUpdate, sep::OneShot, value, pin.index});
                group += (group.empty() ? "" : ", ") + std::to_string(value);
            }
            last.push_back(tied.back());
            groups += (groups.empty() ? "" : "; ") + std::to_string(time) + ": " + group;
        }
        auto render = [&](const std::vector<ScriptEvent>& script) {
            return renderOutputs(context.library.main(), context.seed, script, TieLength, Block);
        };
        const Observed seen = render(tied);
        const Observed expected = render(last);
        std::vector<std::string> differences = observedDifferences(
            "\"" + pin.name + "\" updated " + groups + " (each time stamp's last decides)",
            "than updated with the last value alone", seen, expected, facts, /*sameBlocks=*/true);
        if (!differences.empty() && !kept) {
            // The tied updates' session, with the output of the last ones alone.
            FailingComparison failing{
                "ties", recordSession([&] { render(tied); }), &facts, seen, expected};
            expectOutputs(failing.session, facts, expected.outputs);
            differences.front() += keepAndName(context, failing);
            kept = true;
        }
        for (const std::string& difference : differences)
            findings.fail(difference);
    }
    if (pins == 0)
        return skipped("the module has no input pin that stores a value");
    findings.note(
        std::to_string(pins) + " value pins, each updated 2 or 3 times at each of 3 time stamps");
    return findings.result();
}

} // namespace modhost
