// Sleep transparency. A host that honours a sleep request stops calling
// process until its next events (it resumes the module for them) and holds
// each output at the last value the module wrote. What that host sees must
// be what a host sees that ignores the request and keeps calling, with the
// inputs fed as their statuses say: a streaming input keeps changing, a
// steady one holds its value. A module must not ask to sleep while events
// wait in its queue, its own scheduled calls included, and opcode 10 must
// tell the host whether any do.
#include "checks/Checks.h"

#include "checks/KeptSession.h"
#include "harness/Comparison.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Session.h"
#include "harness/Stimulus.h"
#include "harness/Trace.h"
#include "session/FailingSession.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <algorithm>

namespace modhost {
namespace {

constexpr int32_t Block = 64;

const char* const AnswerFromTheQueue =
    "answer opcode 10 from the queue itself: 0 while any event waits in it";
const char* const LookAtTheQueue =
    "look at the queue before asking to sleep: ask only when no event is pending, the module's "
    "own scheduled calls included (opcode 10 would answer 1)";

// One stretch of the script, opened by the host's events at its first
// sample. Lengths are not whole blocks, so both hosts cut a short block at
// every segment's end and start the next one on the same grid.
struct Segment {
    uint32_t frames;
    int32_t streamStatus; // what the host says of every input stream at the start
    bool moving; // every input stream plays moving stimuli, else one constant
    bool dataEvent; // one more event, due three blocks in: no sleep request before it
};

// Quiet from the start; streaming, which no module may sleep through;
// stopped, quiet at another value with an event waiting; streaming again;
// quiet once more.
const Segment segments[] = {
    {12 * Block + 17, sep::Steady, false, false},
    {6 * Block + 5, sep::Streaming, true, false},
    {10 * Block + 33, sep::Steady, false, true},
    {6 * Block + 11, sep::Streaming, true, false},
    {6 * Block, sep::OneShot, false, false},
};

uint32_t sessionLength()
{
    uint32_t length = 0;
    for (const Segment& segment : segments)
        length += segment.frames;
    return length;
}

// A stretch of frames the honouring host did not process.
struct Asleep {
    uint32_t from; // session frame of the first frame left out
    uint32_t until;
};

struct Run {
    std::unique_ptr<Session> session;
    std::vector<Asleep> asleep; // only the honouring host's
    uint32_t sleepRequests = 0;
};

bool sleepRequestIn(const Session& session, size_t callsBefore)
{
    for (size_t i = callsBefore; i < session.calls().size(); ++i) {
        if (session.calls()[i].inProcess && session.calls()[i].call.opcode == sep::HostSleepRequest)
            return true;
    }
    return false;
}

// One block, then what holds after every block. Opcode 10 answers whether
// any event is pending in the module's queue: the host's, and the calls the
// module scheduled for itself, which only the module knows of. So with the
// host's events queued it must answer 0; with none it may answer either,
// and a 0 then says that the module's own are pending. Either way a sleep
// request while any event is pending would stop the processing it waits
// for. True when the module asked to sleep.
bool processChecked(Session& session, int32_t frames, const std::string& run, Findings& findings)
{
    const size_t before = session.calls().size();
    const uint32_t start = session.hostTime();
    session.process(frames);
    const bool asked = sleepRequestIn(session, before);
    const size_t pending = session.pending();
    const bool idle = session.host().idle();
    if (pending > 0 && asked)
        findings.fail(run + ": sleep request in the block at sample " + std::to_string(start) +
                " with " + std::to_string(pending) + " of the host's event(s) still queued",
            LookAtTheQueue);
    else if (!idle && asked)
        findings.fail(run + ": sleep request in the block at sample " + std::to_string(start) +
                ", though opcode 10 then answered 0: events of the module's own are still pending",
            LookAtTheQueue);
    if (idle && pending > 0)
        findings.fail(run + ": opcode 10 answered 1 after the block at sample " +
                std::to_string(start) + " with " + std::to_string(pending) +
                " of the host's event(s) queued",
            AnswerFromTheQueue);
    return asked;
}

// Every input stream as the segments' statuses say: the moving stimulus
// families (a ramp, sines, squares and impulses around 0, noise) while it
// streams, one of the constants (0, -0, below 0, large) while it holds.
void feedInputs(Session& session, uint32_t seed)
{
    const ModuleFacts& facts = session.facts();
    const StimulusFamily constants[] = {StimulusFamily::Silence, StimulusFamily::BelowZero,
        StimulusFamily::Large, StimulusFamily::NegativeZero};
    for (const int32_t pin : inputStreams(facts)) {
        const PinFacts& stream = facts.pins[static_cast<size_t>(pin)];
        std::vector<float> samples;
        uint32_t part = 0;
        for (const Segment& segment : segments) {
            const uint32_t drawn = seed + static_cast<uint32_t>(pin) * 16 + part;
            const Stimulus stimulus = segment.moving
                ? stimulusFor(stream, segment.frames, drawn,
                      MovingFamilies & ~familyBit(StimulusFamily::Gated))
                : familyStimulus(stream, constants[(seed + part) % 4], segment.frames, drawn);
            samples.insert(samples.end(), stimulus.samples.begin(), stimulus.samples.end());
            ++part;
        }
        session.fillInput(pin, samples);
    }
}

// The segment's events, queued at its first sample: every input stream's
// status, two updates of every value pin, early and halfway, and maybe a
// later event. The updates go through the pin's values (everyValue) in
// turn, skipping one every other segment, so that the two streaming
// segments end at two different values of a Boolean: whatever the module
// does last before it may sleep differs between them.
void queueSegment(Session& session, const Segment& segment, uint32_t part)
{
    const ModuleFacts& facts = session.facts();
    const uint32_t start = session.hostTime();
    for (const int32_t pin : inputStreams(facts))
        session.queue({start, sep::PinUpdate, segment.streamStatus, 0, pin});
    for (const uint32_t half : {0u, 1u}) {
        for (const int32_t pin : valuePins(facts)) {
            const std::vector<int32_t> values = everyValue(facts.pins[static_cast<size_t>(pin)]);
            session.queue({start + (half == 0 ? 3 : segment.frames / 2), sep::PinUpdate,
                sep::OneShot, values[(2 * part + half + part / 2) % values.size()], pin});
        }
    }
    if (segment.dataEvent)
        session.queue({start + 3 * Block + 5, sep::DataEvent, 1, 2, 0});
}

// The whole script on an instance of its own. The honouring host stops at
// a sleep request and, at the next segment, queues its events and resumes
// the module; the other keeps processing and never resumes.
Run play(CheckContext& context, bool honour, const std::string& name, Findings& findings)
{
    Run run;
    SessionSettings settings;
    settings.length = sessionLength();
    settings.blockSize = Block;
    settings.startTime = 1000;
    run.session = std::make_unique<Session>(context.library.main(), settings);
    Session& session = *run.session;
    if (!session.created())
        return run;
    feedInputs(session, context.seed);
    session.open();
    bool sleeping = false;
    uint32_t part = 0;
    for (const Segment& segment : segments) {
        queueSegment(session, segment, part++);
        if (sleeping) {
            run.asleep.back().until = session.position();
            session.resume();
            sleeping = false;
        }
        if (session.pending() > 0 && session.host().idle())
            findings.fail(name + ": opcode 10 answered 1 with " +
                    std::to_string(session.pending()) + " event(s) queued at sample " +
                    std::to_string(session.hostTime()),
                AnswerFromTheQueue);
        uint32_t left = segment.frames;
        while (left > 0 && !sleeping) {
            const int32_t frames = static_cast<int32_t>(std::min<uint32_t>(left, Block));
            left -= static_cast<uint32_t>(frames);
            if (!processChecked(session, frames, name, findings))
                continue;
            ++run.sleepRequests;
            if (honour && left > 0) {
                sleeping = true;
                run.asleep.push_back({session.position(), 0});
            }
        }
        session.skip(left);
    }
    if (sleeping)
        run.asleep.back().until = session.position();
    return run;
}

bool asleepAt(const std::vector<Asleep>& asleep, uint32_t frame)
{
    for (const Asleep& stretch : asleep) {
        if (frame >= stretch.from && frame < stretch.until)
            return true;
    }
    return false;
}

// What the honouring host saw: each output with the frames it left out
// holding the last value written before them, and its process calls.
Observed seenHonouring(const Run& run)
{
    Observed seen;
    for (const int32_t pin : outputStreams(run.session->facts())) {
        std::vector<float> frames = run.session->streamCopy(pin);
        for (const Asleep& stretch : run.asleep) {
            const float held = stretch.from > 0 ? frames[stretch.from - 1] : 0.0f;
            std::fill(frames.begin() + stretch.from, frames.begin() + stretch.until, held);
        }
        seen.outputs.push_back(frames);
    }
    for (const StampedCall& call : run.session->calls()) {
        if (call.inProcess)
            seen.calls.push_back(call);
    }
    return seen;
}

// What the host that kept processing saw, but for the calls in blocks the
// other host left out: those may only repeat the sleep request.
Observed seenKeeping(const Run& run, const std::vector<Asleep>& asleep, Findings& findings)
{
    Observed seen;
    seen.outputs = run.session->outputCopies();
    const uint32_t start = run.session->sessionSettings().startTime;
    bool reported = false;
    for (const StampedCall& call : run.session->calls()) {
        if (!call.inProcess)
            continue;
        if (!asleepAt(asleep, call.blockStart - start)) {
            seen.calls.push_back(call);
        } else if (call.call.opcode != sep::HostSleepRequest && !reported) {
            findings.fail("kept processing: " + describeHostCall(call.call, &run.session->facts()) +
                    " in the block at sample " + std::to_string(call.blockStart) +
                    ", where the host that honoured the sleep request had the module asleep",
                "ask to sleep only when further processing would bring nothing new: no call to the "
                "host, no change of output, until the next event");
            reported = true;
        }
    }
    return seen;
}

// The session of the host that kept processing, with what it should have
// seen: every output held where the other host let the module sleep, the
// calls of the other host's blocks where it processed them and no more than
// sleep requests where it did not, and the queue's rules.
FailingComparison keptProcessing(
    CheckContext& context, const Run& honoured, const Observed& held, const Observed& keptSeen)
{
    auto keepProcessing = [&] {
        Findings again;
        play(context, /*honour=*/false, "kept processing", again);
    };
    FailingComparison failing{
        "sleep", recordSession(keepProcessing), context.facts, keptSeen, held};
    expectOutputs(failing.session, *context.facts, held.outputs);
    const uint32_t start = honoured.session->sessionSettings().startTime;
    for (SessionRequest* call : processCalls(failing.session)) {
        std::vector<RecordedCall> expected;
        if (asleepAt(honoured.asleep, call->time - start)) {
            for (const RecordedCall& made : call->calls) {
                if (made.opcode == sep::HostSleepRequest)
                    expected.push_back(made);
            }
        } else {
            for (const StampedCall& made : held.calls) {
                if (made.blockStart == call->time)
                    expected.push_back(recordedCall(made.call));
            }
        }
        call->calls = expected;
    }
    expectQueueRules(failing.session);
    return failing;
}

} // namespace

// The two runs go one after the other, each with an instance of its own, so
// that only sleeping tells them apart.
CheckResult checkSleep(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    if (valuePins(facts).empty() && inputStreams(facts).empty())
        return skipped("the module has no input pin to make it quiet");
    const Run kept = play(context, /*honour=*/false, "kept processing", findings);
    const Run honoured = play(context, /*honour=*/true, "asleep when asked", findings);
    requireDescriptor(kept.session->created() && honoured.session->created());
    if (honoured.sleepRequests == 0 && !findings.failed())
        return skipped("the module did not ask to sleep in " + std::to_string(sessionLength()) +
            " frames of quiet and streaming inputs");
    const Observed keptSeen = seenKeeping(kept, honoured.asleep, findings);
    const Observed held = seenHonouring(honoured);
    compareObserved("asleep when asked, outputs held", "kept processing", held, keptSeen, facts,
        /*sameBlocks=*/true, findings);
    if (findings.failed())
        findings.amendFirst(
            keepAndName(context, keptProcessing(context, honoured, held, keptSeen)));
    uint32_t asleepFrames = 0;
    for (const Asleep& stretch : honoured.asleep)
        asleepFrames += stretch.until - stretch.from;
    findings.note(std::to_string(honoured.asleep.size()) + " sleeps, " +
        std::to_string(asleepFrames) + " of " + std::to_string(sessionLength()) +
        " frames asleep, compared with a host that kept processing");
    return findings.result();
}

} // namespace modhost
