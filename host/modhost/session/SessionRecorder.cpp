#include "session/SessionRecorder.h"

#include <sep/abi/Pins.h>

#include <algorithm>
#include <stdexcept>

namespace modhost {
namespace {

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

SessionRecorder::SessionRecorder(SessionWriter& writer)
    : writer(writer)
{
}

void SessionRecorder::writeAnswers(const sephost::HostInstance& observed, bool inProcess)
{
    const sephost::HostAnswers& now = observed.answers();
    for (const HostAnswerRow& row : HostAnswerRows) {
        // A process call states its own sample time.
        if (row.get(now) == row.get(recording->written) ||
            (inProcess && row.answer == HostAnswer::SampleTime))
            continue;
        flushRepeats();
        hasPrevious = false;
        SessionRequest setting;
        setting.kind = SessionRequest::SetAnswer;
        setting.instance = recording->number;
        setting.answer = row.answer;
        setting.answerValue = row.get(now);
        writer.write(setting);
    }
    recording->written = now;
}

void SessionRecorder::turnTo(const sephost::HostInstance& observed)
{
    const auto found = instances.find(&observed);
    if (found == instances.end())
        throw std::logic_error("record: a request to an instance that is not being recorded");
    if (recording != &found->second) {
        // An `again` repeats the request above it: not one of another instance.
        flushRepeats();
        hasPrevious = false;
    }
    recording = &found->second;
}

void SessionRecorder::before(
    const sephost::HostInstance& observed, const sephost::HostRequest& request)
{
    turnTo(observed);
    writeAnswers(observed, request.kind == sephost::HostRequest::Process);
    calls.clear();
    if (request.kind == sephost::HostRequest::Process) {
        block = SessionRequest();
        block.kind = SessionRequest::Process;
        block.instance = recording->number;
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
    for (const auto& entry : recording->connected) {
        const auto direction = recording->directions.find(entry.first);
        const bool input =
            direction != recording->directions.end() && direction->second == sep::PinInput;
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
    const sephost::HostInstance&, const sephost::HostCall& call, intptr_t)
{
    calls.push_back({call.opcode, call.index, call.value, static_cast<uint32_t>(call.pointer),
        bitsOfFloat(call.number), 0});
}

void SessionRecorder::flushRepeats()
{
    if (repeats > 0)
        writer.again(repeats);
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
    turnTo(observed);
    SessionRequest recorded = requestOf(*kind, request, result);
    recorded.instance = recording->number;
    learn(recorded, request);
    recorded.calls = calls;
    writer.write(recorded);
}

void SessionRecorder::begin(const sephost::HostInstance& observed)
{
    if (instances.size() >= static_cast<size_t>(MostLiveInstances))
        throw std::logic_error("record: more instances alive at once than a session holds");
    flushRepeats();
    hasPrevious = false;
    Recorded& started = instances[&observed];
    started = Recorded();
    started.number = ++created;
    recording = &started;
    SessionRequest create;
    create.kind = SessionRequest::Create;
    create.instance = started.number;
    writer.write(create);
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
    writer.write(block);
    previous = block;
    hasPrevious = true;
}

void SessionRecorder::learn(const SessionRequest& recorded, const sephost::HostRequest& request)
{
    if (recorded.kind == SessionRequest::Connect && recorded.result != 0)
        recording->connected[recorded.pin] = request.buffer;
    if (recorded.kind == SessionRequest::DescribePin && recorded.result != 0)
        recording->directions[recorded.pin] = recorded.direction;
    if (recorded.kind == SessionRequest::Close) {
        for (auto entry = instances.begin(); entry != instances.end(); ++entry) {
            if (&entry->second == recording) {
                instances.erase(entry);
                break;
            }
        }
        recording = nullptr;
    }
}

void SessionRecorder::finish()
{
    flushRepeats();
    hasPrevious = false;
    writer.end();
}

} // namespace modhost
