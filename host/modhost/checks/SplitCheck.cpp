// Block-split equivalence: a module's output and its calls to the host may
// depend on the events' time stamps, never on where the host cuts its blocks.
// One scripted session is rendered whole, split at every time stamp, in
// blocks of 1 frame, in fixed blocks and in random block sizes; every
// rendering must match the whole one bit for bit. The fixed and the random
// blocks come, every other call, in buffers at other addresses: a routine
// works in the buffers its stream variables name in the call that runs it.
// A second, quiet session times the first sleep request the same way. The
// host calls compared are those tied to events: a module may query a pin
// or operate on it (host opcodes 1, 4 and 8) in every run, so their number
// follows the cuts.
#include "checks/Checks.h"

#include "checks/KeptSession.h"
#include "harness/Comparison.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "harness/Stimulus.h"
#include "session/FailingSession.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <map>

namespace modhost {
namespace {

constexpr uint32_t Length = 384; // frames of the session, rendered at most in one call
constexpr uint32_t FixedBlock = 64; // the events sit around this block's boundaries
constexpr uint32_t SplitPoint = 3 * FixedBlock + 7; // an event the random cuts always cut at

const char* const CountFrames =
    "count the quiet time in frames from the event's sample, not in process calls or runs, and ask "
    "to sleep at the end of every run once it has passed";

struct Rendering {
    // The calls tied to events only: the number of sleep requests and of
    // pin queries and operations follows the runs.
    Observed seen;
    bool asksToSleepAtEnd = false; // a sleep request in the last block
    bool asksToSleep = false;
    uint32_t firstSleepBlockStart = 0; // the block of the first sleep request
    uint32_t firstSleepBlockEnd = 0;
};

// The session: events at 0, N-1, N, three at one time stamp, one on the
// split point, and a few seeded ones, over every input pin there is; then
// every value of every value pin.
std::vector<ScriptEvent> scriptFor(const ModuleFacts& facts, uint32_t seed)
{
    Random random(seed);
    std::vector<int32_t> pins = valuePins(facts);
    const std::vector<int32_t> streams = inputStreams(facts);
    pins.insert(pins.end(), streams.begin(), streams.end());
    std::vector<ScriptEvent> script;
    if (pins.empty())
        return script;
    auto update = [&](uint32_t time) {
        const int32_t pin = pins[random.below(static_cast<uint32_t>(pins.size()))];
        const PinFacts& facts_ = facts.pins[static_cast<size_t>(pin)];
        int32_t status = static_cast<int32_t>(random.below(3)); // Steady, OneShot, Streaming
        int32_t value = 0;
        if (!facts_.isStream()) {
            const std::vector<int32_t> values = everyValue(facts_);
            value = values[random.below(static_cast<uint32_t>(values.size()))];
        }
        script.push_back({time, sep::PinUpdate, status, value, pin});
    };
    const uint32_t times[] = {0, FixedBlock - 1, FixedBlock, 2 * FixedBlock + 5, 2 * FixedBlock + 5,
        2 * FixedBlock + 5, SplitPoint};
    for (const uint32_t time : times)
        update(time);
    for (int i = 0; i < 4; ++i)
        update(1 + random.below(Length - 2));
    // Every value of every value pin, each at a time of its own: each choice
    // of a list, both of a Boolean, an Integer's extremes.
    for (const int32_t pin : valuePins(facts)) {
        for (const int32_t value : everyValue(facts.pins[static_cast<size_t>(pin)]))
            script.push_back({1 + random.below(Length - 2), sep::PinUpdate,
                static_cast<int32_t>(random.below(2)), value, pin});
    }
    script.push_back({FixedBlock + 17, sep::DataEvent, 7, 9, 0});
    script.push_back({FixedBlock + 29, 1, 0, 0, 0});
    std::stable_sort(script.begin(), script.end(),
        [](const ScriptEvent& a, const ScriptEvent& b) { return a.timeStamp < b.timeStamp; });
    return script;
}

enum class Buffers { Kept, Moved };

// What every rendering of one session is fed: the samples of each input
// stream, and the events.
struct Feed {
    std::map<int32_t, Stimulus> streams;
    std::vector<ScriptEvent> script;
    uint32_t length;
};

// Every input stream from the stimulus families; `statuses`: the script
// also tells each stream's status as its signal moves and holds.
Feed feedFor(const ModuleFacts& facts, std::vector<ScriptEvent> script, uint32_t length,
    uint32_t seed, FamilySet families, bool statuses)
{
    Feed feed{{}, {}, length};
    for (const int32_t pin : inputStreams(facts)) {
        const Stimulus stimulus = stimulusFor(facts.pins[static_cast<size_t>(pin)], length,
            seed + static_cast<uint32_t>(pin), families);
        if (statuses) {
            for (const Stimulus::StatusChange& change : stimulus.statuses)
                script.push_back({change.frame, sep::PinUpdate, change.status, 0, pin});
        }
        feed.streams.emplace(pin, stimulus);
    }
    std::stable_sort(script.begin(), script.end(),
        [](const ScriptEvent& a, const ScriptEvent& b) { return a.timeStamp < b.timeStamp; });
    feed.script = script;
    return feed;
}

// `blockSize` is announced; no cut makes a block longer than it.
Rendering render(CheckContext& context, const Feed& feed, const std::vector<uint32_t>& cuts,
    Buffers buffers = Buffers::Kept, uint32_t blockSize = Length)
{
    const uint32_t length = feed.length;
    SessionSettings settings;
    settings.length = length;
    settings.blockSize = static_cast<int32_t>(blockSize);
    settings.moveBuffers = buffers == Buffers::Moved;
    Session session(context.library.main(), settings);
    requireDescriptor(session.created());
    Rendering rendering;
    for (const auto& stream : feed.streams)
        session.fillInput(stream.first, stream.second.samples);
    session.open();
    for (const ScriptEvent& event : feed.script)
        session.queue(event);
    uint32_t done = 0;
    std::vector<uint32_t> ends = cuts;
    ends.push_back(length);
    for (const uint32_t end : ends) {
        if (end <= done)
            continue;
        session.process(static_cast<int32_t>(end - done));
        done = end;
    }
    for (const int32_t pin : outputStreams(session.facts()))
        rendering.seen.outputs.push_back(session.streamCopy(pin));
    for (const StampedCall& call : session.calls()) {
        if (!call.inProcess)
            continue;
        if (call.call.opcode == sep::HostSleepRequest) {
            if (!rendering.asksToSleep) {
                rendering.asksToSleep = true;
                rendering.firstSleepBlockStart = call.blockStart;
                rendering.firstSleepBlockEnd = call.blockEnd;
            }
            if (call.blockEnd == session.hostTime())
                rendering.asksToSleepAtEnd = true;
            continue;
        }
        if (tiedToEvents(call.call.opcode))
            rendering.seen.calls.push_back(call);
    }
    return rendering;
}

// One way of cutting the session: where the blocks end and where their
// buffers lie.
struct Cut {
    std::string how;
    std::vector<uint32_t> cuts;
    Buffers buffers;
};

// The session rendered in `cut` against the one block. On the check's first
// difference (`kept` says whether one came), the cut's session is kept with
// the one block's output and calls as expected.
void compare(CheckContext& context, const Feed& feed, const Cut& cut, const Rendering& whole,
    const ModuleFacts& facts, Findings& findings, bool& kept)
{
    const Rendering other = render(context, feed, cut.cuts, cut.buffers);
    std::vector<std::string> differences = observedDifferences(
        cut.how, "in one block", other.seen, whole.seen, facts, /*sameBlocks=*/false);
    if (whole.asksToSleepAtEnd != other.asksToSleepAtEnd)
        differences.push_back(cut.how + (other.asksToSleepAtEnd ? ": asks" : ": does not ask") +
            " to sleep in its last block, unlike the one block");
    if (differences.empty())
        return;
    const size_t sleepDifference =
        differences.size() - (whole.asksToSleepAtEnd != other.asksToSleepAtEnd ? 1 : 0);
    if (!kept) {
        FailingComparison failing{"block-split",
            recordSession([&] { render(context, feed, cut.cuts, cut.buffers); }), &facts,
            other.seen, whole.seen};
        expectOutputs(failing.session, facts, whole.seen.outputs);
        expectCallsInOrder(failing.session, whole.seen.calls, tiedToEvents);
        expectLastSleep(failing.session, whole.asksToSleepAtEnd);
        differences.front() += keepAndName(context, failing);
        kept = true;
    }
    for (size_t i = 0; i < differences.size(); ++i) {
        if (i < sleepDifference)
            findings.fail(differences[i]);
        else
            findings.fail(differences[i], CountFrames);
    }
}

std::vector<uint32_t> cutsEvery(uint32_t step, uint32_t length)
{
    std::vector<uint32_t> cuts;
    for (uint32_t frame = step; frame < length; frame += step)
        cuts.push_back(frame);
    return cuts;
}

std::vector<uint32_t> randomCuts(uint32_t seed, uint32_t longest, uint32_t length)
{
    std::vector<uint32_t> cuts;
    Random random(seed);
    for (uint32_t frame = 1 + random.below(longest); frame < length;
         frame += 1 + random.below(longest))
        cuts.push_back(frame);
    return cuts;
}

// One of the constants, by the seed.
StimulusFamily steadyFamily(uint32_t seed)
{
    const StimulusFamily steady[] = {StimulusFamily::Silence, StimulusFamily::NegativeZero,
        StimulusFamily::BelowZero, StimulusFamily::Large};
    return steady[seed % 4];
}

// One quiet input change, then nothing: in blocks of 1 frame the first sleep
// request names the sample at which the module became ready to sleep, and
// any other cut must ask first in the block that holds that sample. The
// blocks never exceed the announced size here.
void checkSleepTiming(CheckContext& context, const ModuleFacts& facts, Findings& findings,
    std::string& covered, bool& kept)
{
    constexpr uint32_t Block = 64;
    constexpr uint32_t Quiet = 8 * Block;
    const std::vector<int32_t> values = valuePins(facts);
    const std::vector<int32_t> streams = inputStreams(facts);
    std::vector<ScriptEvent> script;
    if (!values.empty())
        script.push_back({10, sep::PinUpdate, sep::OneShot,
            valuesFor(facts.pins[static_cast<size_t>(values[0])]).back(), values[0]});
    else if (!streams.empty())
        script.push_back({10, sep::PinUpdate, sep::Steady, 0, streams[0]});
    else
        return;
    // Each input stream holds one constant throughout: the session is quiet.
    const Feed feed = feedFor(facts, script, Quiet, context.seed,
        familyBit(steadyFamily(context.seed)), /*statuses=*/false);
    const Rendering exact = render(context, feed, cutsEvery(1, Quiet), Buffers::Kept, Block);
    if (!exact.asksToSleep) {
        covered = "; no sleep request within " + std::to_string(Quiet) + " quiet frames";
        return;
    }
    const uint32_t ready = exact.firstSleepBlockEnd;
    covered = "; first sleep request after sample " + std::to_string(ready - 1) + " in every cut";
    const Cut cuts[] = {
        {"blocks of " + std::to_string(Block), cutsEvery(Block, Quiet), Buffers::Kept},
        {"blocks of 7", cutsEvery(7, Quiet), Buffers::Kept},
        {"random blocks", randomCuts(context.seed ^ 0x51EE, Block, Quiet), Buffers::Kept}};
    for (const Cut& cut : cuts) {
        const Rendering other = render(context, feed, cut.cuts, Buffers::Kept, Block);
        std::string difference;
        if (!other.asksToSleep)
            difference = "quiet session in " + cut.how +
                ": no sleep request; in blocks of 1 frame the first came "
                "in the block at sample " +
                std::to_string(ready - 1);
        else if (!(other.firstSleepBlockStart < ready && ready <= other.firstSleepBlockEnd))
            difference = "quiet session in " + cut.how +
                ": first sleep request in the block of samples " +
                std::to_string(other.firstSleepBlockStart) + ".." +
                std::to_string(other.firstSleepBlockEnd) + ", which does not hold sample " +
                std::to_string(ready - 1) + " where blocks of 1 frame asked first";
        if (difference.empty())
            continue;
        if (!kept) {
            FailingComparison failing{"block-split",
                recordSession([&] { render(context, feed, cut.cuts, Buffers::Kept, Block); }),
                &facts, other.seen, exact.seen};
            expectFirstSleepAt(failing.session, ready - 1);
            difference += keepAndName(context, failing);
            kept = true;
        }
        findings.fail(difference, CountFrames);
    }
}

} // namespace

CheckResult checkBlockSplit(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    const Feed feed = feedFor(facts, scriptFor(facts, context.seed), Length, context.seed,
        AllFamilies, /*statuses=*/true);

    const Rendering whole = render(context, feed, {});
    std::vector<uint32_t> atStamps;
    for (const ScriptEvent& event : feed.script)
        atStamps.push_back(event.timeStamp);
    const std::vector<uint32_t> everyFrame = cutsEvery(1, Length);
    const std::vector<uint32_t> fixed = cutsEvery(FixedBlock, Length);
    std::vector<uint32_t> randomly = randomCuts(context.seed ^ 0x5EED, 40, Length);
    randomly.push_back(SplitPoint);
    std::sort(randomly.begin(), randomly.end());

    const std::string moved = ", every other call in buffers at other addresses";
    const Cut cuts[] = {{"split at every time stamp", atStamps, Buffers::Kept},
        {"blocks of 1 frame", everyFrame, Buffers::Kept},
        {"blocks of " + std::to_string(FixedBlock) + moved, fixed, Buffers::Moved},
        {"random blocks (seed " + std::to_string(context.seed) + ")" + moved, randomly,
            Buffers::Moved}};
    bool kept = false;
    for (const Cut& cut : cuts)
        compare(context, feed, cut, whole, facts, findings, kept);
    std::string sleepTiming;
    checkSleepTiming(context, facts, findings, sleepTiming, kept);
    findings.note(std::to_string(feed.script.size()) + " events over " + std::to_string(Length) +
        " frames, every input stream through " + std::to_string(StimulusFamilyCount) +
        " stimulus families, rendered in 5 ways, 2 with buffers moved between calls" + sleepTiming);
    return findings.result();
}

} // namespace modhost
