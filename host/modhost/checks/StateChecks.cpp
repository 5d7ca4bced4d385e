// Every dispatcher opcode in every state of an instance's life, with the pin
// indices a careless host sends: what it answers, which host calls it makes,
// and that the instance still processes and closes afterwards. Process calls
// before open are a state of their own: a host may send them, and the events
// due in them must be applied as in any other.
#include "checks/Checks.h"

#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Ramp.h"
#include "harness/Session.h"
#include "harness/Trace.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>

#include <cstring>
#include <set>

namespace modhost {
namespace {

enum class State { Fresh, ProcessedBeforeOpen, Opened, AfterEvents, AfterResume, AfterProcessing };

bool beforeOpen(State state)
{
    return state == State::Fresh || state == State::ProcessedBeforeOpen;
}

const char* stateName(State state)
{
    switch (state) {
    case State::Fresh:
        return "fresh";
    case State::ProcessedBeforeOpen:
        return "processed before open";
    case State::Opened:
        return "opened, before processing";
    case State::AfterEvents:
        return "after events";
    case State::AfterResume:
        return "after resume";
    default:
        return "after processing";
    }
}

constexpr int32_t Block = 64;

// Events of every kind, pin indices good and bad, a host kind-3 record
// carrying an address the module must never call.
void queueAssortedEvents(Session& session)
{
    const ModuleFacts& facts = session.facts();
    const uint32_t now = session.hostTime();
    const int32_t count = static_cast<int32_t>(facts.pins.size());
    for (const int32_t pin : valuePins(facts))
        session.queue({now + 3, sep::PinUpdate, 1,
            valuesFor(facts.pins[static_cast<size_t>(pin)]).back(), pin});
    for (const int32_t pin : inputStreams(facts))
        session.queue({now + 5, sep::PinUpdate, 2, 0, pin});
    for (const int32_t bad : {-1, count, 0x7FFFFFFF})
        session.queue({now + 7, sep::PinUpdate, 1, 1, bad});
    session.queue({now + 9, sep::DataEvent, 0x12345678, 0x10005, 0});
    session.queue({now + 11, 1, 0, 0, 0});
    session.queue({now + 13, sep::DeferredCallEvent, 0, 0, static_cast<int32_t>(0xDEAD0000)});
    session.queue({now + 15, 99, 1, 2, 3});
}

// Before open the host connects its buffers and queues only events that
// need no pin table: a pin update that falls due before open is the
// module's to handle as it likes.
void processBeforeOpen(Session& session)
{
    session.connect();
    session.process(Block);
}

void reach(Session& session, State state, uint32_t seed)
{
    if (state == State::Fresh)
        return;
    for (const int32_t pin : inputStreams(session.facts()))
        session.fillInput(
            pin, rampFor(session.facts().pins[static_cast<size_t>(pin)], 6 * Block, seed));
    if (state == State::ProcessedBeforeOpen) {
        session.queue({3, sep::DataEvent, 0x12345678, 0x10005, 0});
        session.queue({Block + 6, sep::DataEvent, 1, 2, 0});
        processBeforeOpen(session);
        session.process(Block);
        return;
    }
    session.open();
    if (state == State::Opened)
        return;
    queueAssortedEvents(session);
    if (state == State::AfterEvents)
        return;
    if (state == State::AfterResume) {
        session.skip(Block);
        session.resume();
        return;
    }
    session.process(Block);
    session.process(Block);
}

// The opcodes the module may send inside each request.
std::set<int32_t> allowedDuring(int32_t opcode)
{
    switch (opcode) {
    case sep::DispatchOpen:
        return {sep::HostSampleTime, sep::HostPinCount};
    case sep::DispatchResume:
        return {sep::HostSampleTime};
    default:
        return {};
    }
}

const std::set<int32_t> allowedInProcess = {sep::HostReportStatus, sep::HostQueryPin,
    sep::HostForwardValue, sep::HostPinOperation, sep::HostBufferStart, sep::HostSleepRequest};

// Sends `opcode` with `index` as a host would, and answers what it answered.
int32_t sendRequest(Session& session, int32_t opcode, int32_t index)
{
    sephost::HostInstance& host = session.host();
    unsigned char record[64];
    std::memset(record, 0x3C, sizeof record);
    const intptr_t pointer = reinterpret_cast<intptr_t>(record);
    switch (opcode) {
    case sep::DispatchQueueEvent:
        session.queue({session.hostTime() + 4, sep::PinUpdate, 1, 1, index});
        return 0;
    case sep::DispatchOpen:
        host.answers().sampleTime = session.hostTime();
        return host.dispatch(opcode, index, index, 0);
    case sep::DispatchSetSampleRate:
        return host.dispatch(opcode, index, index, pointer, 48000.0f);
    case sep::DispatchSetBlockSize:
        return host.dispatch(opcode, index, Block, pointer);
    case sep::DispatchResume:
        host.answers().sampleTime = session.hostTime();
        return host.dispatch(opcode, index, index, pointer);
    default:
        return host.dispatch(opcode, index, index, pointer);
    }
}

// Whether opcode 10's answer can be right. It says whether any event is
// pending: the host's, and the calls a module scheduled for itself, which
// only the module knows of. With the host's events queued it must be 0;
// with none, 1, unless the module may have calls of its own pending. Before
// open a module has had only data events to react to, and these states
// give it no reason to schedule anything; there a 0 means that events due
// in the process calls before open were left queued.
const char* const IdleFix =
    "answer opcode 10 from the queue itself, 1 exactly when it is empty, and apply the events due "
    "in every process call, before open too";

bool idleAnswerFits(int32_t answer, bool hostEventsPending, bool opened)
{
    if (hostEventsPending)
        return answer == 0;
    return answer == 1 || (opened && answer == 0);
}

// The answer each opcode owes. `moduleAnswer` is describe-module's first
// answer (-1 before it), which every state must repeat.
void judgeAnswer(const std::string& what, int32_t opcode, int32_t answer, bool pending, bool opened,
    int32_t& moduleAnswer, Findings& findings)
{
    switch (opcode) {
    case sep::DispatchClose:
        if (answer != 1)
            findings.fail(what + ": close answered " + std::to_string(answer) + ", not 1");
        break;
    case sep::DispatchOpcode4:
    case sep::DispatchOpcode5:
    case sep::DispatchDescribeModule:
        if (answer != 0 && answer != 1)
            findings.fail(what + ": answered " + std::to_string(answer) + ", not 1 or 0");
        if (opcode == sep::DispatchDescribeModule) {
            if (moduleAnswer < 0)
                moduleAnswer = answer;
            else if (answer != moduleAnswer)
                findings.fail(what + ": describe-module answered " + std::to_string(answer) +
                    ", and " + std::to_string(moduleAnswer) + " in another state");
        }
        break;
    case sep::DispatchDescribePin:
        // Whether it also leaves the record alone is the opcodes check's.
        if (answer != 0)
            findings.fail(
                what + ": describe-pin past the last pin answered " + std::to_string(answer));
        break;
    case sep::DispatchIsIdle:
        if (!idleAnswerFits(answer, pending, opened))
            findings.fail(what + ": answered " + std::to_string(answer) + " with " +
                    (pending ? "events queued" : "no event queued"),
                IdleFix);
        break;
    default:
        if (answer != 0)
            findings.fail(what + ": answered " + std::to_string(answer) + ", not 0");
    }
}

// Every host call the session recorded from `first` on is one of `allowed`.
void judgeHostCalls(const Session& session, size_t first, const std::set<int32_t>& allowed,
    const std::string& what, Findings& findings)
{
    for (size_t i = first; i < session.calls().size(); ++i) {
        const sephost::HostCall& call = session.calls()[i].call;
        if (allowed.count(call.opcode) == 0)
            findings.fail(what + describeHostCall(call, &session.facts()),
                "call the host only where a request makes the call: opcodes 3 and 14 in open, 3 in "
                "resume, 0, 1, 2, 4, 8 and 10 in process calls, none in the other requests");
    }
}

// After the request the instance still works: a block before open where the
// instance has not been opened and no pin update waits, then two blocks, the
// idle answer, then close.
void judgeStillWorks(
    Session& session, State state, int32_t opcode, const std::string& what, Findings& findings)
{
    if (beforeOpen(state)) {
        if (opcode != sep::DispatchOpen && opcode != sep::DispatchQueueEvent) {
            const size_t beforeOpenCalls = session.calls().size();
            processBeforeOpen(session);
            judgeHostCalls(session, beforeOpenCalls, allowedInProcess,
                what + ", then processing before open: unexpected host call ", findings);
        }
        session.open();
    }
    const size_t processCalls = session.calls().size();
    session.process(Block);
    session.process(Block);
    judgeHostCalls(session, processCalls, allowedInProcess,
        what + ", then processing: unexpected host call ", findings);
    const bool stillPending = session.pending() > 0;
    const bool idle = session.host().idle();
    if (!idleAnswerFits(idle ? 1 : 0, stillPending, /*opened=*/true))
        findings.fail(what + ", then processing: opcode 10 answered " +
                std::string(idle ? "1" : "0") + " with " +
                (stillPending ? "events queued" : "no event queued"),
            IdleFix);
    const int32_t closed = session.host().close();
    if (closed != 1)
        findings.fail(what + ", then close: answered " + std::to_string(closed) + ", not 1");
}

} // namespace

CheckResult checkStates(CheckContext& context)
{
    Findings findings;
    SessionSettings settings;
    settings.length = 6 * Block; // at most five blocks: two before open, one more, then two
    settings.blockSize = Block;
    int32_t moduleAnswer = -1; // describe-module's answer, the same in every state
    uint32_t requests = 0;
    for (const State state : {State::Fresh, State::ProcessedBeforeOpen, State::Opened,
             State::AfterEvents, State::AfterResume, State::AfterProcessing}) {
        for (int32_t opcode = 0; opcode <= static_cast<int32_t>(sep::DispatchLastOpcode);
             ++opcode) {
            for (const int32_t variant : {-1, 0, 1}) {
                Session session(context.library.main(), settings);
                requireDescriptor(session.created());
                reach(session, state, context.seed);
                const int32_t count = static_cast<int32_t>(session.facts().pins.size());
                const int32_t index = variant < 0 ? -1 : variant == 0 ? count : 0x7FFFFFFF;
                const std::string what = std::string("opcode ") + std::to_string(opcode) + " (" +
                    stateName(state) + "; index " + std::to_string(index) + ")";
                unsigned char descriptorBefore[sizeof(sep::ModuleDescriptor)];
                std::memcpy(descriptorBefore, session.host().descriptor(), sizeof descriptorBefore);
                const size_t callsBefore = session.calls().size();
                ++requests;
                const int32_t answer = sendRequest(session, opcode, index);
                const bool opened = !beforeOpen(state) || opcode == sep::DispatchOpen;
                judgeAnswer(
                    what, opcode, answer, session.pending() > 0, opened, moduleAnswer, findings);
                judgeHostCalls(session, callsBefore, allowedDuring(opcode),
                    what + ": the module made a host call no host expects here: ", findings);
                if (opcode == sep::DispatchClose)
                    continue; // the descriptor is gone with the instance
                if (std::memcmp(descriptorBefore, session.host().descriptor(),
                        sizeof descriptorBefore) != 0)
                    findings.fail(what + ": the descriptor changed");
                judgeStillWorks(session, state, opcode, what, findings);
            }
        }
    }
    findings.note(std::to_string(requests) +
        " requests: 11 opcodes in 6 states with 3 pin indices each, processing before open "
        "in the first two");
    return findings.result();
}

} // namespace modhost
