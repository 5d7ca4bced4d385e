#include "session/FailingSession.h"

#include "harness/PinRoles.h"
#include "session/SessionParser.h"
#include "session/SessionRecorder.h"
#include "session/SessionWriter.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>

#include <algorithm>
#include <sstream>

namespace modhost {

RecordedSession recordSession(const std::function<void()>& run)
{
    StringSink text;
    SessionWriter writer(text, {});
    SessionRecorder recorder(writer);
    sephost::HostInstance::observeInstances(&recorder);
    try {
        run();
    } catch (...) {
        sephost::HostInstance::observeInstances(nullptr);
        throw;
    }
    sephost::HostInstance::observeInstances(nullptr);
    recorder.finish();
    std::istringstream in(text.text());
    return parseSession(in, "the recorded session");
}

void expandRepeats(RecordedSession& session)
{
    std::vector<SessionRequest> expanded;
    for (const SessionRequest& request : session.requests) {
        if (request.kind != SessionRequest::Process || request.repeats == 0) {
            expanded.push_back(request);
            continue;
        }
        SessionRequest one = request;
        one.repeats = 0;
        for (uint32_t repeat = 0; repeat <= request.repeats; ++repeat) {
            one.time = request.time + static_cast<uint32_t>(request.frames) * repeat;
            expanded.push_back(one);
        }
    }
    session.requests.swap(expanded);
}

std::vector<SessionRequest*> processCalls(RecordedSession& session)
{
    expandRepeats(session);
    std::vector<SessionRequest*> calls;
    for (SessionRequest& request : session.requests) {
        if (request.kind == SessionRequest::Process)
            calls.push_back(&request);
    }
    return calls;
}

void expectOutputs(RecordedSession& session, const ModuleFacts& facts,
    const std::vector<std::vector<float>>& outputs)
{
    const std::vector<int32_t> pins = outputStreams(facts);
    for (SessionRequest* call : processCalls(session)) {
        for (PinSamples& samples : call->outputs) {
            const auto found = std::find(pins.begin(), pins.end(), samples.pin);
            if (found == pins.end() || static_cast<size_t>(found - pins.begin()) >= outputs.size())
                continue;
            const std::vector<float>& expected = outputs[static_cast<size_t>(found - pins.begin())];
            samples.runs.clear();
            for (int32_t i = 0; i < call->frames; ++i) {
                const size_t frame = static_cast<size_t>(call->offset) + static_cast<size_t>(i);
                const uint32_t bits = frame < expected.size() ? bitsOfFloat(expected[frame]) : 0;
                if (!samples.runs.empty() && samples.runs.back().bits == bits)
                    ++samples.runs.back().count;
                else
                    samples.runs.push_back({bits, 1});
            }
        }
    }
}

namespace {

bool isSleepRequest(const RecordedCall& call) { return call.opcode == sep::HostSleepRequest; }

void dropSleepRequests(SessionRequest& request)
{
    request.calls.erase(std::remove_if(request.calls.begin(), request.calls.end(), isSleepRequest),
        request.calls.end());
}

RecordedCall sleepRequest() { return {sep::HostSleepRequest, 0, 0, 0, 0, 0}; }

} // namespace

void expectQueueRules(RecordedSession& session)
{
    expandRepeats(session);
    std::vector<uint32_t> queued; // time stamps the host has queued and no call has reached
    SessionRequest* lastProcess = nullptr;
    for (SessionRequest& request : session.requests) {
        switch (request.kind) {
        case SessionRequest::Create:
            queued.clear();
            break;
        case SessionRequest::QueueEvent:
            queued.push_back(request.timeStamp);
            break;
        case SessionRequest::Idle:
            if (!queued.empty())
                request.result = 0;
            if (request.result == 0 && lastProcess != nullptr)
                dropSleepRequests(*lastProcess);
            break;
        case SessionRequest::Process: {
            // A call of 0 frames reaches every event; any other those due
            // before its end.
            const uint32_t end = request.time + static_cast<uint32_t>(request.frames);
            std::vector<uint32_t> left;
            for (const uint32_t stamp : queued) {
                if (request.frames > 0 && sep::clockDistance(end, stamp) >= 0)
                    left.push_back(stamp);
            }
            queued.swap(left);
            if (!queued.empty())
                dropSleepRequests(request);
            break;
        }
        default:
            break;
        }
        lastProcess = request.kind == SessionRequest::Process ? &request : nullptr;
    }
}

void expectCallsOfBlocks(RecordedSession& session, const std::vector<StampedCall>& expected)
{
    for (SessionRequest* call : processCalls(session)) {
        std::vector<RecordedCall> calls;
        for (const StampedCall& made : expected) {
            if (made.inProcess && made.blockStart == call->time)
                calls.push_back(recordedCall(made.call));
        }
        call->calls = calls;
    }
}

void expectCallsInOrder(RecordedSession& session, const std::vector<StampedCall>& expected,
    bool (*compared)(int32_t opcode))
{
    std::vector<RecordedCall> wanted;
    for (const StampedCall& call : expected) {
        if (compared(call.call.opcode))
            wanted.push_back(recordedCall(call.call));
    }
    const std::vector<SessionRequest*> calls = processCalls(session);
    std::vector<RecordedCall> made;
    for (const SessionRequest* call : calls) {
        for (const RecordedCall& one : call->calls) {
            if (compared(one.opcode))
                made.push_back(one);
        }
    }
    if (made == wanted || calls.empty())
        return;
    size_t next = 0;
    for (SessionRequest* call : calls) {
        std::vector<RecordedCall> kept;
        for (const RecordedCall& one : call->calls) {
            if (!compared(one.opcode))
                kept.push_back(one);
            else if (next < wanted.size())
                kept.push_back(wanted[next++]);
        }
        call->calls.swap(kept);
    }
    for (; next < wanted.size(); ++next)
        calls.back()->calls.push_back(wanted[next]);
}

void expectLastSleep(RecordedSession& session, bool asks)
{
    const std::vector<SessionRequest*> calls = processCalls(session);
    if (calls.empty())
        return;
    SessionRequest& last = *calls.back();
    const bool asked = std::any_of(last.calls.begin(), last.calls.end(), isSleepRequest);
    if (asks && !asked)
        last.calls.push_back(sleepRequest());
    else if (!asks && asked)
        dropSleepRequests(last);
}

void expectFirstSleepAt(RecordedSession& session, uint32_t sample)
{
    for (SessionRequest* call : processCalls(session)) {
        const uint32_t into = sample - call->time;
        if (call->frames > 0 && into < static_cast<uint32_t>(call->frames)) {
            if (!std::any_of(call->calls.begin(), call->calls.end(), isSleepRequest))
                call->calls.push_back(sleepRequest());
            return;
        }
        dropSleepRequests(*call);
    }
}

RecordedCall recordedCall(const sephost::HostCall& call)
{
    return {call.opcode, call.index, call.value, static_cast<uint32_t>(call.pointer),
        bitsOfFloat(call.number), 0};
}

} // namespace modhost
