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

std::string textOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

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
    const struct {
        HostAnswer answer;
        uint32_t now;
        uint32_t written;
    } entries[] = {
        {HostAnswer::SampleTime, now.sampleTime, written.sampleTime},
        {HostAnswer::PinCount, static_cast<uint32_t>(now.pinCount),
            static_cast<uint32_t>(written.pinCount)},
        {HostAnswer::QueryPin, static_cast<uint32_t>(now.queryPin),
            static_cast<uint32_t>(written.queryPin)},
        {HostAnswer::PinOperation, static_cast<uint32_t>(now.pinOperation),
            static_cast<uint32_t>(written.pinOperation)},
        {HostAnswer::BufferStart, static_cast<uint32_t>(now.bufferStart),
            static_cast<uint32_t>(written.bufferStart)},
    };
    for (const auto& entry : entries) {
        // A process call states its own sample time.
        if (entry.now == entry.written || (inProcess && entry.answer == HostAnswer::SampleTime))
            continue;
        flushRepeats();
        hasPrevious = false;
        const std::string value = entry.answer == HostAnswer::PinCount
            ? std::to_string(static_cast<int32_t>(entry.now))
            : std::to_string(entry.now);
        line(std::string("host ") + answerName(entry.answer) + " " + value);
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
    line("process " + std::to_string(written.offset) + " " + std::to_string(written.frames) +
        " at " + std::to_string(written.time));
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
        if (instance != nullptr)
            throw std::logic_error("record: a second instance while the first is alive");
        flushRepeats();
        hasPrevious = false;
        instance = &observed;
        written = sephost::HostAnswers();
        directions.clear();
        pinNames.clear();
        connected.clear();
        line("create");
        writeAnswers(observed, false);
        return;
    }
    if (request.kind == HostRequest::Process) {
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
        return;
    }
    flushRepeats();
    hasPrevious = false;
    const std::string answered = result != 0 ? " = " + std::to_string(result) : std::string();
    std::string comment;
    std::string text;
    if (request.kind == HostRequest::Connect) {
        text = "connect " + std::to_string(request.pin) + answered;
        if (result != 0)
            connected[request.pin] = request.buffer;
    } else {
        switch (request.opcode) {
        case sep::DispatchDescribeModule: {
            text = "describe-module" + answered;
            const auto* info = reinterpret_cast<const sep::ModuleInfo*>(request.pointer);
            if (result != 0)
                text += " " + quoteText(textOf(info->name)) + " " +
                    quoteText(textOf(info->identifier)) + " " + quoteText(textOf(info->aboutText));
            break;
        }
        case sep::DispatchDescribePin: {
            text = "describe-pin " + std::to_string(request.index) + answered;
            const auto* description = reinterpret_cast<const sep::PinDescription*>(request.pointer);
            if (result != 0) {
                text += " " + std::to_string(description->direction) + " " +
                    std::to_string(description->dataType) + " " +
                    quoteText(textOf(description->name));
                if (description->defaultText != nullptr)
                    text += " default " + quoteText(description->defaultText);
                if (description->listText != nullptr)
                    text += " list " + quoteText(description->listText);
                directions[request.index] = description->direction;
                pinNames[request.index] = textOf(description->name);
                comment = sephost::directionName(description->direction) + " " +
                    sephost::dataTypeName(description->dataType);
            } else {
                comment = "no such pin";
            }
            break;
        }
        case sep::DispatchOpen:
            text = "open" + answered;
            break;
        case sep::DispatchClose:
            text = "close" + answered;
            instance = nullptr;
            break;
        case sep::DispatchSetSampleRate:
            text = "sample-rate " + formatBits(bitsOfFloat(request.number)) + answered;
            comment = formatDecimal(bitsOfFloat(request.number));
            break;
        case sep::DispatchSetBlockSize:
            text = "block-size " + std::to_string(request.value) + answered;
            break;
        case sep::DispatchQueueEvent: {
            sep::EventRecord record;
            std::memcpy(&record, reinterpret_cast<const void*>(request.pointer), sizeof record);
            text = "queue " + std::to_string(record.timeStamp) + " " + std::to_string(record.kind) +
                " " + std::to_string(record.param1) + " " + std::to_string(record.param2) + " " +
                std::to_string(static_cast<uint32_t>(record.param3)) + answered;
            if (record.kind == sep::PinUpdate) {
                const auto name = pinNames.find(static_cast<int32_t>(record.param3));
                comment = "pin " + std::to_string(static_cast<int32_t>(record.param3)) +
                    (name != pinNames.end() ? " \"" + name->second + "\"" : std::string()) + ": " +
                    statusName(record.param1) + ", value " + std::to_string(record.param2);
            }
            break;
        }
        case sep::DispatchResume:
            text = "resume" + answered;
            break;
        case sep::DispatchIsIdle:
            text = "idle" + answered;
            break;
        default:
            throw std::logic_error("record: dispatcher opcode " + std::to_string(request.opcode) +
                " has no line in a session file");
        }
    }
    line(text, comment);
    writeCalls();
}

void SessionRecorder::finish()
{
    flushRepeats();
    hasPrevious = false;
}

} // namespace modhost
