#include "session/SessionWriter.h"

#include "base/Quoting.h"
#include "harness/ModuleFacts.h"
#include "harness/Trace.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>

#include <algorithm>

namespace modhost {
namespace {

// Comments start in one column, so that a diff of two sessions lines up.
constexpr size_t CommentColumn = 44;

} // namespace

SessionWriter::SessionWriter(SessionSink& out, const std::vector<std::string>& comments)
    : out(out)
{
    line(SessionFileHeader);
    for (const std::string& comment : comments)
        line("#" + (comment.empty() ? std::string() : " " + comment));
}

void SessionWriter::line(const std::string& text, const std::string& comment)
{
    std::string whole = text;
    if (!comment.empty()) {
        if (whole.size() + 1 < CommentColumn)
            whole.append(CommentColumn - whole.size(), ' ');
        else
            whole += ' ';
        whole += "; " + comment;
    }
    whole += '\n';
    out.write(whole);
}

std::string describeRecordedCall(
    const RecordedCall& call, const std::map<int32_t, std::string>& pinNames)
{
    ModuleFacts facts;
    for (const auto& entry : pinNames) {
        facts.pins.resize(std::max(facts.pins.size(), static_cast<size_t>(entry.first) + 1));
        facts.pins[static_cast<size_t>(entry.first)].index = entry.first;
        facts.pins[static_cast<size_t>(entry.first)].name = entry.second;
    }
    const sephost::HostCall host{call.opcode, call.index, call.value,
        static_cast<intptr_t>(call.pointer), floatOfBits(call.numberBits), 0};
    return describeHostCall(host, &facts);
}

intptr_t SessionWriter::answerTo(const RecordedCall& call, const SessionRequest& request) const
{
    sephost::HostAnswers now = noted().answers;
    if (request.kind == SessionRequest::Process)
        now.sampleTime = request.time;
    return sephost::answerFor(now, call.opcode);
}

void SessionWriter::writeCalls(const SessionRequest& request)
{
    for (const RecordedCall& call : request.calls) {
        std::string comment = describeRecordedCall(call, noted().pinNames);
        const intptr_t answer = answerTo(call, request);
        if (call.opcode == sep::HostSampleTime || call.opcode == sep::HostPinCount || answer != 0)
            // The pin count is compared as a signed number, the rest (sample
            // times, buffer starts) are unsigned.
            comment += ": answered " +
                (call.opcode == sep::HostPinCount ? std::to_string(static_cast<int32_t>(answer))
                                                  : std::to_string(static_cast<uint32_t>(answer)));
        line("call " + std::to_string(call.opcode) + " " + std::to_string(call.index) + " " +
                std::to_string(call.value) + " " + std::to_string(call.pointer) + " " +
                formatBits(call.numberBits),
            comment);
    }
}

std::string SessionWriter::commentOf(const SessionRequest& request) const
{
    switch (request.kind) {
    case SessionRequest::DescribePin:
        return request.result == 0 ? std::string("no such pin")
                                   : sephost::directionName(request.direction) + " " +
                sephost::dataTypeName(request.dataType);
    case SessionRequest::SampleRate:
        return formatDecimal(request.numberBits);
    case SessionRequest::QueueEvent: {
        if (request.eventKind != sep::PinUpdate)
            break;
        const int32_t pin = static_cast<int32_t>(request.param3);
        const std::map<int32_t, std::string>& pinNames = noted().pinNames;
        const auto name = pinNames.find(pin);
        return "pin " + std::to_string(pin) +
            (name != pinNames.end() ? " " + quoteText(name->second) : std::string()) + ": " +
            statusName(request.param1) + ", value " + std::to_string(request.param2);
    }
    default:
        break;
    }
    return std::string();
}

const SessionWriter::Notes& SessionWriter::noted() const
{
    static const Notes none;
    const auto found = notes.find(current);
    return found != notes.end() ? found->second : none;
}

void SessionWriter::write(const SessionRequest& request)
{
    // The file numbers the instances by their creates, whatever numbers the
    // requests carry: a session made in memory may call every instance 1,
    // or leave one out.
    if (request.kind == SessionRequest::Create) {
        current = numbers[request.instance] = ++created;
        notes[current] = Notes();
    } else {
        const auto number = numbers.find(request.instance);
        const int32_t turned = number != numbers.end() ? number->second : request.instance;
        // Before any create there is no instance to turn from.
        if (turned != current && current != 0)
            line("instance " + std::to_string(turned));
        current = turned;
    }
    Notes& mine = notes[current];
    switch (request.kind) {
    case SessionRequest::SetAnswer:
        hostAnswerRow(request.answer).set(mine.answers, request.answerValue);
        break;
    case SessionRequest::DescribePin:
        if (request.result != 0)
            mine.pinNames[request.pin] = request.name;
        break;
    default:
        break;
    }
    if (request.kind != SessionRequest::Process) {
        line(requestLine(request), commentOf(request));
        writeCalls(request);
        return;
    }
    line(requestLine(request));
    for (const auto* side : {&request.inputs, &request.outputs}) {
        const char* word = side == &request.inputs ? "in " : "out ";
        for (const PinSamples& samples : *side) {
            for (const SampleRun& run : samples.runs)
                line(word + std::to_string(samples.pin) + " " + formatBits(run.bits) +
                        (run.count > 1 ? " x" + std::to_string(run.count) : std::string()),
                    formatDecimal(run.bits));
        }
    }
    writeCalls(request);
    if (request.repeats > 0)
        again(request.repeats);
}

void SessionWriter::again(uint32_t repeats) { line("again " + std::to_string(repeats)); }

void SessionWriter::end() { line(SessionEndLine); }

void writeSession(SessionSink& out, const RecordedSession& session)
{
    std::vector<std::string> comments;
    for (const std::string& comment : session.comments)
        comments.push_back(!comment.empty() && comment[0] == ' ' ? comment.substr(1) : comment);
    SessionWriter writer(out, comments);
    for (const SessionRequest& request : session.requests)
        writer.write(request);
    writer.end();
}

} // namespace modhost
