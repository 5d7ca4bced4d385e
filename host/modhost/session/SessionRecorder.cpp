#include "session/SessionRecorder.h"

#include "session/ModuleFacts.h"
#include "session/Trace.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace modhost {
namespace {

// Comments start in one column, so that a diff of two sessions lines up.
constexpr size_t CommentColumn = 44;

bool sameRuns(const std::vector<PinSamples>& a, const std::vector<PinSamples>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].pin != b[i].pin || a[i].runs.size() != b[i].runs.size())
            return false;
        for (size_t j = 0; j < a[i].runs.size(); ++j) {
            if (a[i].runs[j].bits != b[i].runs[j].bits || a[i].runs[j].count != b[i].runs[j].count)
                return false;
        }
    }
    return true;
}

} // namespace

SessionRecorder::SessionRecorder(SessionSink& out, const std::vector<std::string>& comments)
    : out(out)
{
    line(SessionFileHeader);
    for (const std::string& comment : comments)
        line("#" + (comment.empty() ? std::string() : " " + comment));
}

void SessionRecorder::line(const std::string& text, const std::string& comment)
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

void SessionRecorder::writeAnswers(const sephost::HostInstance& observed, bool inProcess)
{
    const sephost::HostAnswers& now = observed.answers();
    for (const HostAnswerRow& row : HostAnswerRows) {
        // A process call states its own sample time.
        if (row.get(now) == row.get(written) || (inProcess && row.answer == HostAnswer::SampleTime))
            continue;
        flushRepeats();
        hasPrevious = false;
        SessionRequest setting;
        setting.kind = SessionRequest::SetAnswer;
        setting.answer = row.answer;
        setting.answerValue = row.get(now);
        line(requestLine(setting));
    }
    written = now;
}

void SessionRecorder::before(
    const sephost::HostInstance& observed, const sephost::HostRequest& request)
{
    if (instance != &observed)
        throw std::logic_error(
            "record: a request to an instance that is not the one being recorded");
    writeAnswers(observed, request.kind == sephost::HostRequest::Process);
    calls.clear();
    answers.clear();
    if (request.kind == sephost::HostRequest::Process) {
        block = Block();
        block.offset = request.offset;
        block.frames = request.frames;
        block.time = observed.answers().sampleTime;
        block.inputs = samplesOf(true, request.offset, request.frames);
    }
}

std::vector<PinSamples> SessionRecorder::samplesOf(
    bool inputs, int32_t offset, int32_t frames) const
{
    std::vector<PinSamples> all;
    if (frames <= 0)
        return all;
    for (const auto& entry : connected) {
        const auto direction = directions.find(entry.first);
        const bool input = direction != directions.end() && direction->second == sep::PinInput;
        if (input != inputs)
            continue;
        PinSamples samples{entry.first, {}};
        const float* buffer = entry.second + offset;
        for (int32_t i = 0; i < frames; ++i) {
            const uint32_t bits = bitsOfFloat(buffer[i]);
            if (!samples.runs.empty() && samples.runs.back().bits == bits)
                ++samples.runs.back().count;
            else
                samples.runs.push_back({bits, 1});
        }
        all.push_back(samples);
    }
    return all;
}

void SessionRecorder::hostCall(
    const sephost::HostInstance&, const sephost::HostCall& call, intptr_t answer)
{
    calls.push_back({call.opcode, call.index, call.value, static_cast<uint32_t>(call.pointer),
        bitsOfFloat(call.number), 0});
    answers.push_back(answer);
}

void SessionRecorder::writeCalls()
{
    for (size_t i = 0; i < calls.size(); ++i) {
        const RecordedCall& call = calls[i];
        std::string comment = describeRecordedCall(call, pinNames);
        if (call.opcode == sep::HostSampleTime || call.opcode == sep::HostPinCount ||
            answers[i] != 0)
            // The pin count is compared as a signed number, the rest (sample
            // times, buffer starts) are unsigned.
            comment += ": answered " +
                (call.opcode == sep::HostPinCount
                        ? std::to_string(static_cast<int32_t>(answers[i]))
                        : std::to_string(static_cast<uint32_t>(answers[i])));
        line("call " + std::to_string(call.opcode) + " " + std::to_string(call.index) + " " +
                std::to_string(call.value) + " " + std::to_string(call.pointer) + " " +
                formatBits(call.numberBits),
            comment);
    }
}

void SessionRecorder::writeBlock(const Block& written)
{
    SessionRequest process;
    process.kind = SessionRequest::Process;
    process.offset = written.offset;
    process.frames = written.frames;
    process.time = written.time;
    line(requestLine(process));
    for (const auto* side : {&written.inputs, &written.outputs}) {
        const char* word = side == &written.inputs ? "in " : "out ";
        for (const PinSamples& samples : *side) {
            for (const SampleRun& run : samples.runs)
                line(word + std::to_string(samples.pin) + " " + formatBits(run.bits) +
                        (run.count > 1 ? " x" + std::to_string(run.count) : std::string()),
                    formatDecimal(run.bits));
        }
    }
    writeCalls();
}

void SessionRecorder::flushRepeats()
{
    if (repeats > 0)
        line("again " + std::to_string(repeats));
    repeats = 0;
}

void SessionRecorder::after(
    const sephost::HostInstance& observed, const sephost::HostRequest& request, int32_t result)
{
    using sephost::HostRequest;
    if (request.kind == HostRequest::Create) {
        begin(observed);
        return;
    }
    if (request.kind == HostRequest::Process) {
        endBlock();
        return;
    }
    flushRepeats();
    hasPrevious = false;
    const RequestKind* kind = request.kind == HostRequest::Connect
        ? &requestKind(SessionRequest::Connect)
        : requestKindOfOpcode(request.opcode);
    if (kind == nullptr)
        throw std::logic_error("record: dispatcher opcode " + std::to_string(request.opcode) +
            " has no line in a session file");
    const SessionRequest recorded = requestOf(*kind, request, result);
    learn(recorded, request);
    line(requestLine(recorded), commentOf(recorded));
    writeCalls();
}

void SessionRecorder::begin(const sephost::HostInstance& observed)
{
    if (instance != nullptr)
        throw std::logic_error("record: a second instance while the first is alive");
    flushRepeats();
    hasPrevious = false;
    instance = &observed;
    written = sephost::HostAnswers();
    directions.clear();
    pinNames.clear();
    connected.clear();
    SessionRequest create;
    create.kind = SessionRequest::Create;
    line(requestLine(create));
    writeAnswers(observed, false);
}

void SessionRecorder::endBlock()
{
    block.outputs = samplesOf(false, block.offset, block.frames);
    block.calls = calls;
    const bool repeatsPrevious = hasPrevious && block.frames > 0 &&
        block.offset == previous.offset && block.frames == previous.frames &&
        block.time == previous.time + static_cast<uint32_t>(previous.frames) * (repeats + 1) &&
        sameRuns(block.inputs, previous.inputs) && sameRuns(block.outputs, previous.outputs) &&
        block.calls.size() == previous.calls.size() &&
        std::equal(block.calls.begin(), block.calls.end(), previous.calls.begin());
    if (repeatsPrevious && repeats < 0xFFFFFFFFu) {
        ++repeats;
        return;
    }
    flushRepeats();
    writeBlock(block);
    previous = block;
    hasPrevious = true;
}

void SessionRecorder::learn(const SessionRequest& recorded, const sephost::HostRequest& request)
{
    if (recorded.kind == SessionRequest::Connect && recorded.result != 0)
        connected[recorded.pin] = request.buffer;
    if (recorded.kind == SessionRequest::DescribePin && recorded.result != 0) {
        directions[recorded.pin] = recorded.direction;
        pinNames[recorded.pin] = recorded.name;
    }
    if (recorded.kind == SessionRequest::Close)
        instance = nullptr;
}

std::string SessionRecorder::commentOf(const SessionRequest& recorded) const
{
    switch (recorded.kind) {
    case SessionRequest::DescribePin:
        return recorded.result == 0 ? std::string("no such pin")
                                    : sephost::directionName(recorded.direction) + " " +
                sephost::dataTypeName(recorded.dataType);
    case SessionRequest::SampleRate:
        return formatDecimal(recorded.numberBits);
    case SessionRequest::QueueEvent: {
        if (recorded.eventKind != sep::PinUpdate)
            break;
        const int32_t pin = static_cast<int32_t>(recorded.param3);
        const auto name = pinNames.find(pin);
        return "pin " + std::to_string(pin) +
            (name != pinNames.end() ? " \"" + name->second + "\"" : std::string()) + ": " +
            statusName(recorded.param1) + ", value " + std::to_string(recorded.param2);
    }
    default:
        break;
    }
    return std::string();
}

void SessionRecorder::finish()
{
    flushRepeats();
    hasPrevious = false;
}

} // namespace modhost
