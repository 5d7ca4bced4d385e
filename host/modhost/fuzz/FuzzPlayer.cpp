#include "fuzz/FuzzPlayer.h"

#include "checks/Check.h"
#include "harness/FrameDifference.h"
#include "harness/PinRoles.h"
#include "harness/Stimulus.h"
#include "harness/Trace.h"
#include "sandbox/RunningCall.h"
#include "session/SessionFile.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <cstring>

namespace modhost {
namespace {

const Rule& ruleOf(const char* check)
{
    for (const CheckDefinition& definition : allChecks()) {
        if (std::strcmp(definition.name, check) == 0)
            return definition.rule;
    }
    static const Rule none = {"", ""};
    return none;
}

const char* callName(SessionRequest::Kind kind) { return requestKind(kind).callName; }

bool sleepRequestIn(const Session& session, size_t callsBefore)
{
    for (size_t i = callsBefore; i < session.calls().size(); ++i) {
        if (session.calls()[i].inProcess && session.calls()[i].call.opcode == sep::HostSleepRequest)
            return true;
    }
    return false;
}

const char* const LookAtTheQueue =
    "look at the queue before asking to sleep: ask only when no event is pending, the module's "
    "own scheduled calls included (opcode 10 would answer 1)";
const char* const AnswerFromTheQueue =
    "answer opcode 10 from the queue itself: 0 while any event waits in it";

} // namespace

std::string FuzzHost::name() const
{
    if (recut)
        return "cut anew (seed " + std::to_string(cutSeed) + "), buffers moved";
    return honourSleep ? "asleep when asked, outputs held" : "the script's cuts";
}

FuzzPlayer::FuzzPlayer(sephost::MainFunction main, const ModuleFacts& facts,
    const FuzzScript& script, const FuzzHost& host)
    : facts(facts)
    , script(script)
    , kind(host)
    , cuts(host.cutSeed)
{
    SessionSettings settings;
    settings.length = std::max<uint32_t>(scriptFrames(script), 1);
    settings.blockSize = script.blockSize;
    settings.sampleRate = script.sampleRate;
    settings.startTime = script.startTime;
    settings.hostPins = script.hostPins;
    settings.moveBuffers = host.recut;
    played = std::make_unique<Session>(main, settings);
    callJudge = std::make_unique<HostCallJudge>(facts, script.hostPins, hostCalls);
    for (const int32_t pin : inputStreams(facts)) {
        const Stimulus stimulus = stimulusFor(facts.pins[static_cast<size_t>(pin)], settings.length,
            script.inputSeed + static_cast<uint32_t>(pin));
        // The status as it changes, and again wherever a stretch of another
        // family starts: a constant that jumps to another holds Steady on
        // both sides, and the host still tells the module that it moved.
        StatusTrack track{pin, {}, 0};
        size_t next = 0;
        for (const Stimulus::Stretch& stretch : stimulus.stretches) {
            while (next < stimulus.statuses.size() && stimulus.statuses[next].frame < stretch.from)
                ++next;
            for (size_t i = next;
                 i < stimulus.statuses.size() && stimulus.statuses[i].frame < stretch.until; ++i) {
                const Stimulus::StatusChange& change = stimulus.statuses[i];
                if (change.frame > stretch.from)
                    track.changes.emplace_back(change.frame, change.status);
            }
            int32_t status = sep::Steady;
            for (const Stimulus::StatusChange& change : stimulus.statuses) {
                if (change.frame <= stretch.from)
                    status = change.status;
            }
            track.changes.emplace_back(stretch.from, status);
        }
        std::stable_sort(track.changes.begin(), track.changes.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        statuses.push_back(track);
        if (played->created())
            played->fillInput(pin, stimulus.samples);
    }
}

FuzzPlayer::~FuzzPlayer()
{
    if (played)
        played->onCall = nullptr;
}

bool FuzzPlayer::play()
{
    if (!played->created())
        return false;
    played->onCall = [this](const StampedCall& stamped) { judge(stamped); };
    for (const FuzzStep& one : script.steps) {
        step(one);
        if (broke())
            break;
    }
    named(SessionRequest::Close, [&] { played->close(); });
    return true;
}

void FuzzPlayer::playAllButLast()
{
    if (!played->created() || script.steps.empty())
        return;
    played->onCall = [this](const StampedCall& stamped) { judge(stamped); };
    for (size_t i = 0; i + 1 < script.steps.size(); ++i)
        step(script.steps[i]);
    const FuzzStep& last = script.steps.back();
    if (last.kind != FuzzStep::Process)
        return;
    const uint32_t start = played->position();
    statusChangesUntil(last.number == 0 ? start + 1 : start + static_cast<uint32_t>(last.number));
    if (!opened && !connected) {
        played->connect();
        connected = true;
    }
}

void FuzzPlayer::named(SessionRequest::Kind kind, const std::function<void()>& make)
{
    ++made;
    current = callName(kind);
    noteRunningCall(current);
    make();
    noteNoCall();
    current = nullptr;
}

void FuzzPlayer::judge(const StampedCall& stamped)
{
    if (broke())
        return;
    StampedCall named = stamped;
    if (current != nullptr && !stamped.inProcess)
        named.request = current;
    callJudge->judge(named, opened);
    if (hostCalls.failed())
        breaks("host-calls", hostCalls.result().findings.front().what, "");
}

void FuzzPlayer::breaks(const char* check, const std::string& what, const std::string& fix)
{
    if (broke())
        return;
    const Rule& rule = ruleOf(check);
    breach.check = check;
    breach.finding = {rule.severity, rule.text, what, fix.empty() ? rule.fix : fix};
    breach.sample = played->hostTime();
}

void FuzzPlayer::step(const FuzzStep& step)
{
    sephost::HostInstance& instance = played->host();
    switch (step.kind) {
    case FuzzStep::Open:
        made += 4;
        played->open();
        opened = true;
        break;
    case FuzzStep::Process:
        process(step.number);
        break;
    case FuzzStep::Queue:
        queue({played->hostTime() + step.event.timeStamp, step.event.kind, step.event.param1,
            step.event.param2, step.event.param3});
        break;
    case FuzzStep::Resume: {
        // The frames the clock moves on are processed by no host.
        const uint32_t skipped = static_cast<uint32_t>(step.number > 0 ? step.number : 0);
        if (sleeping) {
            sleeping = false;
            slept.back().until = played->position();
        }
        unprocessed.push_back({played->position(), played->position() + skipped});
        played->skip(skipped);
        resume();
        break;
    }
    case FuzzStep::Idle: {
        bool nothingQueued = false;
        named(SessionRequest::Idle, [&] { nothingQueued = instance.idle(); });
        if (queueKnown && nothingQueued && !pending.empty())
            breaks("sleep",
                "opcode 10 answered 1 at sample " + std::to_string(played->hostTime()) + " with " +
                    std::to_string(pending.size()) + " of the host's event(s) queued",
                AnswerFromTheQueue);
        break;
    }
    case FuzzStep::SampleRate:
        named(SessionRequest::SampleRate, [&] { instance.setSampleRate(step.rate); });
        break;
    case FuzzStep::BlockSize:
        named(SessionRequest::BlockSize, [&] { instance.setBlockSize(step.number); });
        break;
    case FuzzStep::DescribePin:
        named(SessionRequest::DescribePin, [&] {
            sep::PinDescription description{};
            instance.describePin(step.number, description);
        });
        break;
    case FuzzStep::DescribeModule:
        named(SessionRequest::DescribeModule, [&] {
            sep::ModuleInfo info{};
            instance.describeModule(info);
        });
        break;
    }
}

void FuzzPlayer::queue(const ScriptEvent& event)
{
    ++made;
    if (!opened)
        queueKnown = false;
    // A sleeping module is resumed for its events, before they are queued:
    // a resume raises the events the clock has passed, and these are the
    // host's new ones.
    if (sleeping)
        wake();
    HostCallJudge::enqueue(pending, event, played->hostTime());
    played->queue(event);
}

// The host tells each input stream's status as its signal changes: a change
// due inside the next `frame` frames is queued before the call that reaches
// it.
void FuzzPlayer::statusChangesUntil(uint32_t frame)
{
    for (StatusTrack& track : statuses) {
        while (track.told < track.changes.size() && track.changes[track.told].first < frame) {
            const auto& change = track.changes[track.told++];
            queue({script.startTime + change.first, sep::PinUpdate, change.second, 0, track.pin});
        }
    }
}

void FuzzPlayer::wake()
{
    sleeping = false;
    slept.back().until = played->position();
    resume();
}

// A resume raises every queued event the clock has passed to the clock: it
// is due at once, after those stamped before it.
void FuzzPlayer::resume()
{
    ++made;
    played->resume();
    const uint32_t now = played->hostTime();
    for (ScriptEvent& event : pending) {
        if (sep::clockDistance(now, event.timeStamp) < 0)
            event.timeStamp = now;
    }
}

void FuzzPlayer::process(int32_t frames)
{
    if (!kind.recut || frames == 0) {
        processOne(frames);
        return;
    }
    // Cut anew: pieces of 1 frame up to the whole, as many as it takes.
    int32_t left = frames;
    while (left > 0 && !broke()) {
        const int32_t piece = 1 + static_cast<int32_t>(cuts.below(static_cast<uint32_t>(left)));
        processOne(piece);
        left -= piece;
    }
}

void FuzzPlayer::processOne(int32_t frames)
{
    const uint32_t start = played->position();
    const uint32_t end = start + static_cast<uint32_t>(frames);
    // The status changes the call reaches; a call of 0 frames reaches those
    // at its sample.
    const uint32_t reached = frames == 0 ? start + 1 : end;
    // An event, or a status change inside a block the module sleeps
    // through, wakes it.
    if (sleeping) {
        bool change = false;
        for (const StatusTrack& track : statuses)
            change = change ||
                (track.told < track.changes.size() && track.changes[track.told].first < reached);
        if (!change) {
            played->skip(static_cast<uint32_t>(frames));
            return;
        }
    }
    statusChangesUntil(reached);
    if (!opened) {
        // A host connects the streams before it processes before open.
        if (!connected) {
            ++made;
            played->connect();
            connected = true;
        }
        beforeOpen = end;
    }
    const std::vector<ScriptEvent> applied =
        HostCallJudge::applied(pending, played->hostTime(), frames);
    const size_t before = played->calls().size();
    const uint32_t time = played->hostTime();
    ++made;
    played->process(frames);
    if (frames > 0)
        written = end;
    if (broke())
        return;
    if (opened && queueKnown) {
        callJudge->judgeForwards(played->calls(), before, applied, played->hostTime());
        if (hostCalls.failed()) {
            breaks("host-calls", hostCalls.result().findings.front().what, "");
            return;
        }
    }
    if (!sleepRequestIn(*played, before))
        return;
    ++sleeps;
    if (queueKnown && !pending.empty()) {
        breaks("sleep",
            "sleep request in the block at sample " + std::to_string(time) + " with " +
                std::to_string(pending.size()) + " of the host's event(s) still queued",
            LookAtTheQueue);
        return;
    }
    // A call of 0 frames wrote no output a host could hold.
    if (kind.honourSleep && opened && queueKnown && frames > 0) {
        sleeping = true;
        slept.push_back({played->position(), played->position(), written});
    }
}

Observed FuzzPlayer::observed() const
{
    Observed seen;
    for (const int32_t pin : outputStreams(facts)) {
        std::vector<float> frames = played->streamCopy(pin);
        std::fill(
            frames.begin(), frames.begin() + std::min<size_t>(beforeOpen, frames.size()), 0.0f);
        for (const AsleepFrames& stretch : slept) {
            const float held = stretch.heldAfter > 0 ? frames[stretch.heldAfter - 1] : 0.0f;
            const uint32_t until = sleeping && &stretch == &slept.back()
                ? static_cast<uint32_t>(frames.size())
                : stretch.until;
            std::fill(frames.begin() + stretch.from, frames.begin() + until, held);
        }
        for (const AsleepFrames& stretch : unprocessed)
            std::fill(frames.begin() + stretch.from, frames.begin() + stretch.until, 0.0f);
        seen.outputs.push_back(frames);
    }
    for (const StampedCall& call : played->calls()) {
        if (call.inProcess && tiedToEvents(call.call.opcode) &&
            call.blockStart - script.startTime >= beforeOpen)
            seen.calls.push_back(call);
    }
    return seen;
}

bool compareHosts(FuzzPlayer& reference, FuzzPlayer& other, const char* check, FuzzFinding& finding)
{
    const Observed expected = reference.observed();
    const Observed seen = other.observed();
    const ModuleFacts& facts = reference.session().facts();
    const std::vector<std::string> differences = observedDifferences(other.host().name(),
        "than " + reference.host().name(), seen, expected, facts, /*sameBlocks=*/false);
    if (differences.empty())
        return false;
    finding.check = check;
    const Rule& rule = ruleOf(check);
    finding.finding = {rule.severity, rule.text, differences.front(), rule.fix};
    finding.sample = reference.session().sessionSettings().startTime;
    for (size_t i = 0; i < seen.outputs.size() && i < expected.outputs.size(); ++i) {
        const int64_t frame = firstDifference(seen.outputs[i], expected.outputs[i]);
        if (frame >= 0) {
            finding.sample += static_cast<uint32_t>(frame);
            return true;
        }
    }
    if (!seen.calls.empty() || !expected.calls.empty()) {
        const size_t common = std::min(seen.calls.size(), expected.calls.size());
        size_t i = 0;
        while (i < common && sameCall(seen.calls[i].call, expected.calls[i].call))
            ++i;
        finding.sample = i < seen.calls.size() ? seen.calls[i].blockStart
            : i < expected.calls.size()        ? expected.calls[i].blockStart
                                               : finding.sample;
    }
    return true;
}

} // namespace modhost
