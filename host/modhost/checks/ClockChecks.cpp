// The host's clock is a 32-bit count that wraps. A module must behave the
// same wherever on that count a session starts, across the wrap included,
// and the same after billions of frames as in its first blocks: clock
// comparisons, counters of quiet frames and anything else that grows with
// time must not change what the host sees.
#include "checks/Checks.h"

#include "checks/KeptSession.h"
#include "harness/Comparison.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Ramp.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "harness/Stimulus.h"
#include "host/NumberText.h"
#include "session/FailingSession.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace modhost {
namespace {

// The host calls that carry a time on the sample clock in their pointer-sized
// argument.
bool carriesTime(int32_t opcode)
{
    return opcode == sep::HostReportStatus || opcode == sep::HostPinOperation;
}

// The calls as they would read had the session started at `origin` 0.
std::vector<StampedCall> shiftedBack(const std::vector<StampedCall>& calls, uint32_t origin)
{
    std::vector<StampedCall> shifted = calls;
    for (StampedCall& call : shifted) {
        call.blockStart -= origin;
        call.blockEnd -= origin;
        if (carriesTime(call.call.opcode))
            call.call.pointer =
                static_cast<intptr_t>(static_cast<uint32_t>(call.call.pointer) - origin);
    }
    return shifted;
}

// A seeded update for one of the input pins: a list value or a status.
ScriptEvent updateFor(
    const ModuleFacts& facts, const std::vector<int32_t>& pins, Random& random, uint32_t time)
{
    const int32_t pin = pins[random.below(static_cast<uint32_t>(pins.size()))];
    const PinFacts& described = facts.pins[static_cast<size_t>(pin)];
    int32_t value = 0;
    if (!described.isStream()) {
        const std::vector<int32_t> values = everyValue(described);
        value = values[random.below(static_cast<uint32_t>(values.size()))];
    }
    return {time, sep::PinUpdate, static_cast<int32_t>(random.below(3)), value, pin};
}

constexpr int32_t OriginBlock = 64;
constexpr uint32_t OriginLength = 24 * OriginBlock;
// Where the session crosses 2^31 and 2^32 when it starts just below them:
// inside a block, with events on both sides.
constexpr uint32_t Crossing = OriginLength / 2 - 5;
constexpr uint32_t AsleepAt = 16 * OriginBlock; // the host stops calling here ...
constexpr uint32_t Asleep = 3 * OriginBlock + 11; // ... for this long, then resumes

struct OriginScript {
    std::vector<ScriptEvent> upFront; // queued after open, times from the session's start
    std::vector<ScriptEvent> whileAsleep; // queued before the resume, some already passed
    std::vector<uint32_t> cuts; // block ends in frames processed, the last OriginLength
};

OriginScript originScript(const ModuleFacts& facts, uint32_t seed)
{
    OriginScript script;
    const std::vector<int32_t> pins = inputPins(facts);
    Random random(seed);
    if (!pins.empty()) {
        const uint32_t times[] = {
            0, Crossing - 1, Crossing, Crossing, Crossing + 1, Crossing + OriginBlock};
        for (const uint32_t time : times)
            script.upFront.push_back(updateFor(facts, pins, random, time));
        for (int i = 0; i < 8; ++i)
            script.upFront.push_back(updateFor(facts, pins, random, random.below(AsleepAt)));
        script.whileAsleep.push_back(
            updateFor(facts, pins, random, AsleepAt + 3)); // passed at the resume
        script.whileAsleep.push_back(updateFor(facts, pins, random, AsleepAt + Asleep + 9));
    }
    script.upFront.push_back({Crossing - 2, sep::DataEvent, 5, 6, 0});
    script.upFront.push_back({Crossing + 2, 1, 0, 0, 0});
    for (uint32_t frame = 1 + random.below(OriginBlock); frame < OriginLength;
         frame += 1 + random.below(OriginBlock))
        script.cuts.push_back(frame);
    script.cuts.push_back(AsleepAt);
    script.cuts.push_back(OriginLength);
    std::sort(script.cuts.begin(), script.cuts.end());
    script.cuts.erase(std::unique(script.cuts.begin(), script.cuts.end()), script.cuts.end());
    return script;
}

Observed renderFrom(CheckContext& context, const OriginScript& script, uint32_t origin)
{
    SessionSettings settings;
    settings.length = OriginLength + Asleep;
    settings.blockSize = OriginBlock;
    settings.startTime = origin;
    Session session(context.library.main(), settings);
    startSession(session, context);
    Observed seen;
    // The stimulus families in place of the ramps.
    session.fillStimuli(context.seed);
    for (ScriptEvent event : script.upFront) {
        event.timeStamp += origin;
        session.queue(event);
    }
    uint32_t done = 0; // frames processed, the time asleep not counted
    for (const uint32_t end : script.cuts) {
        if (done == AsleepAt) {
            // The host lets the module sleep, queues while it sleeps (one
            // event the clock will have passed) and resumes it.
            session.skip(Asleep);
            for (ScriptEvent event : script.whileAsleep) {
                event.timeStamp += origin;
                session.queue(event);
            }
            session.resume();
        }
        session.process(static_cast<int32_t>(end - done));
        done = end;
    }
    seen.outputs = session.outputCopies();
    std::vector<StampedCall> inProcess;
    for (const StampedCall& call : session.calls()) {
        if (call.inProcess)
            inProcess.push_back(call);
    }
    seen.calls = shiftedBack(inProcess, origin);
    return seen;
}

} // namespace

CheckResult checkClockOrigin(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    const OriginScript script = originScript(facts, context.seed);
    const Observed fromZero = renderFrom(context, script, 0);
    const uint32_t origins[] = {0x80000000u - Crossing, 0u - Crossing};
    bool kept = false;
    for (const uint32_t origin : origins) {
        const Observed seen = renderFrom(context, script, origin);
        std::vector<std::string> differences = observedDifferences(
            "started at sample " + std::to_string(origin) + " (times shifted back)",
            "than started at 0", seen, fromZero, facts, /*sameBlocks=*/true);
        if (!differences.empty() && !kept) {
            // The session started at `origin`, with what the one started at
            // 0 gave, its calls' times moved to this start.
            FailingComparison failing{"clock-origin",
                recordSession([&] { renderFrom(context, script, origin); }), &facts, seen,
                fromZero};
            expectOutputs(failing.session, facts, fromZero.outputs);
            expectCallsOfBlocks(failing.session, shiftedBack(fromZero.calls, 0u - origin));
            differences.front() += keepAndName(context, failing);
            kept = true;
        }
        for (const std::string& difference : differences)
            findings.fail(difference);
    }
    findings.note(std::to_string(script.upFront.size() + script.whileAsleep.size()) +
        " events over " + std::to_string(OriginLength) +
        " frames with a sleep and a resume, started at 0, " + std::to_string(origins[0]) + " and " +
        std::to_string(origins[1]));
    return findings.result();
}

namespace {

// Large blocks, one buffer per stream pin reused at offset 0: the session's
// cost is the module's own.
constexpr int32_t LongBlock = 1 << 16;
constexpr uint64_t LongFrames = (uint64_t{1} << 32) + (uint64_t{1} << 30);
constexpr uint64_t LongBlocks = LongFrames / LongBlock;
// A phase: input changes over its first two blocks, then two quiet blocks.
// Quiet blocks lead into both compared phases, and one phase more into the
// first, so that a module with a memory of its input starts both from the
// same past.
constexpr uint32_t LeadBlocks = 2;
constexpr uint32_t PhaseBlocks = 4;
constexpr uint32_t ChangingBlocks = 2;
constexpr uint64_t OutputSampleEvery = 4096; // quiet blocks whose output is compared

struct LongSession {
    explicit LongSession(CheckContext& context, const SessionSettings& settings)
        : session(context.library.main(), settings)
    {
        session.onCall = [this](const StampedCall& call) {
            if (call.inProcess)
                blockCalls.push_back(call);
        };
    }

    Session session; // one block's buffers, calls not kept
    std::vector<StampedCall> blockCalls; // the calls of the block being processed
    std::vector<std::vector<float>> ramps; // per input stream pin, the changing blocks' stimulus
    std::vector<float> steady; // per input stream pin, the quiet input
    uint64_t frame = 0; // the session's position, past 2^32
};

struct BlockSeen {
    std::vector<std::vector<float>> outputs; // when kept
    std::vector<StampedCall> calls;
};

// One block from `run.frame`, with the changing input of block `rampBlock`
// or the quiet input when it is negative.
BlockSeen processLong(LongSession& run, int rampBlock, bool keepOutput)
{
    const std::vector<int32_t> streams = inputStreams(run.session.facts());
    for (size_t i = 0; i < streams.size(); ++i) {
        float* buffer = run.session.stream(streams[i]);
        if (rampBlock >= 0)
            std::memcpy(buffer, run.ramps[i].data() + static_cast<size_t>(rampBlock) * LongBlock,
                LongBlock * sizeof(float));
        else if (buffer[0] != run.steady[i] || buffer[LongBlock - 1] != run.steady[i])
            std::fill(buffer, buffer + LongBlock, run.steady[i]);
    }
    run.blockCalls.clear();
    run.session.process(LongBlock);
    BlockSeen seen;
    seen.calls.swap(run.blockCalls);
    if (keepOutput)
        seen.outputs = run.session.outputCopies();
    run.frame += LongBlock;
    return seen;
}

// The value a pin's default text names: a list label or an integer.
int32_t defaultValue(const PinFacts& pin)
{
    int32_t value = 0;
    return modhost::defaultValue(pin, value) ? value : valuesFor(pin).front();
}

// The changing blocks' events, from the phase's start. On their last frame
// every input pin is set steady and to its default, so that the next phase
// starts where the first one started.
std::vector<ScriptEvent> phaseEvents(const ModuleFacts& facts, uint32_t seed)
{
    std::vector<ScriptEvent> events;
    const std::vector<int32_t> pins = inputPins(facts);
    if (pins.empty())
        return events;
    Random random(seed);
    events.push_back(updateFor(facts, pins, random, 0));
    for (int i = 0; i < 6; ++i)
        events.push_back(updateFor(facts, pins, random, random.below(ChangingBlocks * LongBlock)));
    events.push_back({static_cast<uint32_t>(LongBlock + 3), sep::DataEvent, 1, 2, 0});
    for (const int32_t pin : pins) {
        const PinFacts& described = facts.pins[static_cast<size_t>(pin)];
        events.push_back({ChangingBlocks * LongBlock - 1, sep::PinUpdate, sep::Steady,
            described.isStream() ? 0 : defaultValue(described), pin});
    }
    std::stable_sort(events.begin(), events.end(),
        [](const ScriptEvent& a, const ScriptEvent& b) { return a.timeStamp < b.timeStamp; });
    return events;
}

// A whole phase from `session.frame`: its events queued, its blocks processed.
Observed runPhase(
    LongSession& session, const std::vector<ScriptEvent>& events, std::vector<BlockSeen>& blocks)
{
    const uint64_t start = session.frame;
    for (ScriptEvent event : events) {
        event.timeStamp += static_cast<uint32_t>(start);
        session.session.queue(event);
    }
    Observed seen;
    seen.outputs.resize(outputStreams(session.session.facts()).size());
    for (uint32_t block = 0; block < PhaseBlocks; ++block) {
        blocks.push_back(
            processLong(session, block < ChangingBlocks ? static_cast<int>(block) : -1, true));
        for (size_t i = 0; i < seen.outputs.size(); ++i)
            seen.outputs[i].insert(seen.outputs[i].end(), blocks.back().outputs[i].begin(),
                blocks.back().outputs[i].end());
        const std::vector<StampedCall> calls =
            shiftedBack(blocks.back().calls, static_cast<uint32_t>(start));
        seen.calls.insert(seen.calls.end(), calls.begin(), calls.end());
    }
    return seen;
}

// The session's cost is the module's: a module that spends 50 ns on a frame
// needs some four minutes for it. Rather than run into the check's timeout,
// which would call a slow module hung, the check measures its own pace and
// stops where, at the pace of its latest blocks, it could not finish within
// four fifths of the timeout.
class LongPace {
public:
    explicit LongPace(unsigned timeout)
        : timeout(timeout)
        , budget(0.8 * timeout)
    {
    }

    // After `blocks` of the session's LongBlocks: empty while the whole
    // session fits the budget; else why the check stops here. The pace is
    // that of the latest stretch of blocks (StretchBlocks of them, or fewer
    // where they take StretchSeconds), from the second stretch on: the first
    // warms the caches up.
    std::string tooSlow(uint64_t blocks)
    {
        if (budget <= 0)
            return {};
        const auto now = std::chrono::steady_clock::now();
        const double stretch = seconds(now - stretchStart);
        if (blocks - stretchFrom < StretchBlocks && stretch < StretchSeconds)
            return {};
        const double perBlock = stretch / static_cast<double>(blocks - stretchFrom);
        const uint64_t from = stretchFrom;
        const bool warmingUp = from == 0;
        stretchStart = now;
        stretchFrom = blocks;
        const double needed =
            seconds(now - started) + perBlock * static_cast<double>(LongBlocks - blocks);
        if (warmingUp || needed <= budget)
            return {};
        const unsigned enough = static_cast<unsigned>(std::ceil(needed / 0.8 * 1.25));
        return "at the pace of blocks " + std::to_string(from) + " to " + std::to_string(blocks) +
            " the module needs about " + std::to_string(static_cast<unsigned>(std::ceil(needed))) +
            " s for the session's " + std::to_string(LongFrames) +
            " frames, more than four fifths of --timeout " + std::to_string(timeout) +
            "; run the check with --timeout " + std::to_string(enough) + " to judge it";
    }

private:
    static constexpr uint64_t StretchBlocks = 1024;
    static constexpr double StretchSeconds = 0.5;
    static double seconds(std::chrono::steady_clock::duration span)
    {
        return std::chrono::duration<double>(span).count();
    }

    unsigned timeout; // seconds
    double budget; // seconds
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point stretchStart = started;
    uint64_t stretchFrom = 0; // the block the latest stretch starts at
};

std::string sampleText(uint64_t frame)
{
    return "frame " + std::to_string(frame) + " (sample " +
        std::to_string(static_cast<uint32_t>(frame)) + ")";
}

} // namespace

CheckResult checkLongSession(CheckContext& context)
{
    Findings findings;
    LongPace pace(context.timeout);
    SessionSettings settings;
    settings.blockSize = LongBlock;
    settings.reuseOneBlock = true;
    settings.keepCalls = false;
    LongSession session(context, settings);
    requireDescriptor(session.session.created());
    const ModuleFacts& facts = session.session.facts();
    for (const int32_t pin : inputStreams(facts)) {
        const PinFacts& described = facts.pins[static_cast<size_t>(pin)];
        session.ramps.push_back(stimulusFor(
            described, ChangingBlocks * LongBlock, context.seed + static_cast<uint32_t>(pin))
                                    .samples);
        session.steady.push_back(session.ramps.back().back());
    }
    session.session.open();

    const std::vector<ScriptEvent> events = phaseEvents(facts, context.seed);
    for (uint32_t block = 0; block < LeadBlocks; ++block)
        processLong(session, -1, false);
    // A module may keep what its input did last (a sample-and-hold holds it
    // through any quiet stretch), so the phase compared comes after the
    // same phase once: both it and the last phase start from where one
    // phase leaves the module.
    std::vector<BlockSeen> warmBlocks;
    runPhase(session, events, warmBlocks);
    std::vector<BlockSeen> firstBlocks;
    const Observed first = runPhase(session, events, firstBlocks);
    // The last quiet block of the compared phase is what every quiet block
    // after it must look like.
    const uint64_t quietFrame =
        (LeadBlocks + 2 * PhaseBlocks - 1) * static_cast<uint64_t>(LongBlock);
    Observed quietSeen;
    quietSeen.outputs = firstBlocks.back().outputs;
    quietSeen.calls = shiftedBack(firstBlocks.back().calls, static_cast<uint32_t>(quietFrame));
    const Observed quietCallsOnly{{}, quietSeen.calls};

    uint32_t quietBlocks = 0;
    for (uint64_t block = LeadBlocks + 2 * PhaseBlocks; block + PhaseBlocks < LongBlocks; ++block) {
        const bool sampled =
            block % OutputSampleEvery == 0 || block + PhaseBlocks + 1 == LongBlocks;
        const uint64_t at = session.frame;
        BlockSeen seen = processLong(session, -1, sampled);
        ++quietBlocks;
        const std::string slow = pace.tooSlow(block + 1);
        if (!slow.empty())
            return skipped(slow);
        Observed observed;
        observed.outputs = std::move(seen.outputs);
        observed.calls = shiftedBack(seen.calls, static_cast<uint32_t>(at));
        // One finding is enough: a quiet block that differs, differs for long.
        Findings inBlock;
        compareObserved("quiet block at " + sampleText(at),
            "than the quiet block at frame " + std::to_string(quietFrame), observed,
            sampled ? quietSeen : quietCallsOnly, facts, /*sameBlocks=*/true, inBlock);
        if (inBlock.failed()) {
            findings.fail(inBlock.result().message);
            break;
        }
    }

    const uint64_t lastStart = session.frame;
    std::vector<BlockSeen> lastBlocks;
    const Observed last = runPhase(session, events, lastBlocks);
    compareObserved(
        "last " + std::to_string(PhaseBlocks) + " blocks, from " + sampleText(lastStart),
        "than the same " + std::to_string(PhaseBlocks) + " after the first phase", last, first,
        facts, /*sameBlocks=*/true, findings);
    findings.note(std::to_string(session.frame) + " frames in blocks of " +
        std::to_string(LongBlock) + ", " + std::to_string(quietBlocks) +
        " quiet blocks between two phases of " + std::to_string(events.size()) +
        " events; every quiet block's host calls compared");
    return findings.result();
}

} // namespace modhost
