#include "fuzz/FuzzTrial.h"
#include "harness/PinRoles.h"

#include "session/FailingSession.h"

#include <sstream>

namespace modhost {
namespace {

// The hosts of a trial after the reference, each from the script's seed.
FuzzHost cutAnew(const FuzzScript& script)
{
    FuzzHost host;
    host.recut = true;
    host.cutSeed = script.seed ^ 0x5bd1e995u;
    return host;
}

FuzzHost honouring()
{
    FuzzHost host;
    host.honourSleep = true;
    return host;
}

// Outputs to expect of the recorded run: `expected`, but for the frames
// before open, which are the recorded run's own.
std::vector<std::vector<float>> expectedOutputs(
    const FuzzPlayer& recorded, FuzzPlayer& played, const Observed& expected)
{
    std::vector<std::vector<float>> outputs = expected.outputs;
    const std::vector<std::vector<float>> own = played.session().outputCopies();
    for (size_t i = 0; i < outputs.size() && i < own.size(); ++i) {
        for (uint32_t frame = 0; frame < recorded.framesBeforeOpen() && frame < own[i].size();
             ++frame)
            outputs[i][frame] = own[i][frame];
    }
    return outputs;
}

PinSamples samplesOf(Session& session, int32_t pin, uint32_t from, int32_t frames)
{
    PinSamples samples{pin, {}};
    const float* stream = session.stream(pin);
    for (int32_t i = 0; i < frames; ++i) {
        const uint32_t bits = bitsOfFloat(stream[from + static_cast<uint32_t>(i)]);
        if (!samples.runs.empty() && samples.runs.back().bits == bits)
            ++samples.runs.back().count;
        else
            samples.runs.push_back({bits, 1});
    }
    return samples;
}

SessionRequest requestOfKind(SessionRequest::Kind kind)
{
    SessionRequest request;
    request.kind = kind;
    return request;
}

// The requests the host makes for `step`, as the session file holds them,
// with no answer and no call of the module's.
std::vector<SessionRequest> requestsOf(
    const FuzzStep& step, FuzzPlayer& player, const FuzzScript& script)
{
    Session& session = player.session();
    const ModuleFacts& facts = session.facts();
    std::vector<SessionRequest> made;
    auto connectAll = [&] {
        for (const PinFacts& pin : facts.pins) {
            if (!pin.isStream())
                continue;
            SessionRequest connect = requestOfKind(SessionRequest::Connect);
            connect.pin = pin.index;
            connect.result = 1;
            made.push_back(connect);
        }
    };
    switch (step.kind) {
    case FuzzStep::Open: {
        made.push_back(requestOfKind(SessionRequest::Open));
        SessionRequest rate = requestOfKind(SessionRequest::SampleRate);
        rate.numberBits = bitsOfFloat(script.sampleRate);
        made.push_back(rate);
        SessionRequest block = requestOfKind(SessionRequest::BlockSize);
        block.blockSize = script.blockSize;
        made.push_back(block);
        connectAll();
        break;
    }
    case FuzzStep::Process: {
        SessionRequest process = requestOfKind(SessionRequest::Process);
        process.offset = static_cast<int32_t>(session.position());
        process.frames = step.number;
        process.time = session.hostTime();
        // What the buffers hold as the call starts: the module crashes or
        // hangs before anything comes back to compare.
        for (const int32_t pin : inputStreams(facts))
            process.inputs.push_back(samplesOf(session, pin, session.position(), step.number));
        for (const int32_t pin : outputStreams(facts))
            process.outputs.push_back(samplesOf(session, pin, session.position(), step.number));
        made.push_back(process);
        break;
    }
    case FuzzStep::Queue: {
        SessionRequest queue = requestOfKind(SessionRequest::QueueEvent);
        queue.timeStamp = session.hostTime() + step.event.timeStamp;
        queue.eventKind = step.event.kind;
        queue.param1 = step.event.param1;
        queue.param2 = step.event.param2;
        queue.param3 = static_cast<uint32_t>(step.event.param3);
        made.push_back(queue);
        break;
    }
    case FuzzStep::Resume:
        made.push_back(requestOfKind(SessionRequest::Resume));
        break;
    case FuzzStep::Idle:
        made.push_back(requestOfKind(SessionRequest::Idle));
        break;
    case FuzzStep::SampleRate: {
        SessionRequest rate = requestOfKind(SessionRequest::SampleRate);
        rate.numberBits = bitsOfFloat(step.rate);
        made.push_back(rate);
        break;
    }
    case FuzzStep::BlockSize: {
        SessionRequest block = requestOfKind(SessionRequest::BlockSize);
        block.blockSize = step.number;
        made.push_back(block);
        break;
    }
    case FuzzStep::DescribePin: {
        SessionRequest describe = requestOfKind(SessionRequest::DescribePin);
        describe.pin = step.number;
        made.push_back(describe);
        break;
    }
    case FuzzStep::DescribeModule:
        made.push_back(requestOfKind(SessionRequest::DescribeModule));
        break;
    }
    return made;
}

} // namespace

TrialOutcome runTrial(
    sephost::MainFunction main, const ModuleFacts& facts, const FuzzScript& script)
{
    TrialOutcome outcome;
    auto judged = [&](FuzzPlayer& player) {
        player.play();
        outcome.requests += player.requests();
        if (!player.broke())
            return false;
        outcome.broke = true;
        outcome.finding = player.finding();
        return true;
    };
    auto differs = [&](FuzzPlayer& reference, FuzzPlayer& other, const char* check) {
        if (!compareHosts(reference, other, check, outcome.finding))
            return false;
        outcome.broke = true;
        return true;
    };
    FuzzPlayer reference(main, facts, script, FuzzHost{});
    if (judged(reference))
        return outcome;
    FuzzPlayer moved(main, facts, script, cutAnew(script));
    if (judged(moved) || differs(reference, moved, "block-split"))
        return outcome;
    if (reference.sleepRequests() == 0)
        return outcome;
    FuzzPlayer asleep(main, facts, script, honouring());
    if (judged(asleep) || differs(reference, asleep, "sleep"))
        return outcome;
    return outcome;
}

CheckResult trialResult(const TrialOutcome& outcome)
{
    CheckResult result;
    std::string message = "requests " + std::to_string(outcome.requests);
    if (outcome.broke) {
        result.verdict = Verdict::Failed;
        result.findings.push_back(outcome.finding.finding);
        result.errors = 1;
        message += std::string(" check ") + outcome.finding.check + " sample " +
            std::to_string(outcome.finding.sample);
    }
    result.message = message;
    return result;
}

TrialReport readTrialResult(const CheckResult& result)
{
    TrialReport report;
    report.result = result;
    std::istringstream words(result.message);
    std::string word;
    while (words >> word) {
        if (word == "requests")
            words >> report.requests;
        else if (word == "check")
            words >> report.check;
        else if (word == "sample")
            words >> report.sample;
    }
    return report;
}

FailingTrial failingTrial(sephost::MainFunction main, const ModuleFacts& facts,
    const FuzzScript& script, const TrialOutcome& outcome)
{
    FailingTrial failing;
    const std::string check = outcome.broke ? outcome.finding.check : "";
    // A breach of a monitor, or no finding at all: the reference's run.
    FuzzHost recordedHost;
    if (check == "block-split")
        recordedHost = cutAnew(script);
    std::unique_ptr<FuzzPlayer> recorded;
    failing.session = recordSession([&] {
        recorded = std::make_unique<FuzzPlayer>(main, facts, script, recordedHost);
        recorded->play();
    });
    // The queue's rules are written in as what should come back, so that a
    // sleep request while events wait stops replay.
    if (check == "sleep")
        expectQueueRules(failing.session);
    if (check != "block-split" && check != "sleep")
        return failing;
    // The host the recorded run is held to.
    FuzzPlayer other(main, facts, script, check == "sleep" ? honouring() : FuzzHost{});
    other.play();
    if (other.broke())
        return failing;
    failing.comparison = true;
    failing.seen = recorded->observed();
    failing.expected = other.observed();
    expectOutputs(failing.session, facts, expectedOutputs(*recorded, *recorded, failing.expected));
    expectCallsInOrder(failing.session, failing.expected.calls, tiedToEvents);
    return failing;
}

RecordedSession sessionUpToLast(
    sephost::MainFunction main, const ModuleFacts& facts, const FuzzScript& script)
{
    std::vector<SessionRequest> last;
    RecordedSession session = recordSession([&] {
        FuzzPlayer player(main, facts, script, FuzzHost{});
        player.playAllButLast();
        if (!script.steps.empty())
            last = requestsOf(script.steps.back(), player, script);
        // The instance is closed as the player goes, while it is recorded.
    });
    if (!session.requests.empty() && session.requests.back().kind == SessionRequest::Close)
        session.requests.pop_back();
    session.requests.insert(session.requests.end(), last.begin(), last.end());
    return session;
}

} // namespace modhost
