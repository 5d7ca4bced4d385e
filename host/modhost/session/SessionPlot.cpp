#include "session/SessionPlot.h"

#include "host/PinText.h"

#include <sep/abi/HostCallback.h>

#include <algorithm>
#include <cstdint>

namespace modhost {

SessionStreams sessionStreams(const RecordedSession& session)
{
    SessionStreams found;
    std::map<std::pair<int32_t, bool>, bool> seen;
    FollowedInstance followed;
    for (const SessionRequest& request : session.requests) {
        if (!followed.follows(request))
            continue;
        if (request.kind == SessionRequest::DescribePin && request.result != 0 &&
            found.names.count(request.pin) == 0)
            found.names[request.pin] = request.name;
        if (request.kind != SessionRequest::Process)
            continue;
        if (request.frames > 0)
            found.frames += static_cast<uint64_t>(request.frames) * (request.repeats + 1ull);
        for (const bool input : {true, false}) {
            for (const PinSamples& samples : input ? request.inputs : request.outputs)
                seen[{samples.pin, input}] = true;
        }
    }
    // In pin order, as a render draws them.
    std::vector<std::pair<int32_t, bool>> pins;
    for (const auto& entry : seen)
        pins.push_back(entry.first);
    std::sort(pins.begin(), pins.end(),
        [](const std::pair<int32_t, bool>& a, const std::pair<int32_t, bool>& b) {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
        });
    for (const auto& pin : pins) {
        found.index[pin] = found.streams.size();
        found.streams.push_back({pinName(pin.first, found.names), pin.second});
    }
    return found;
}

SessionPlotter::SessionPlotter(const SessionStreams& streams, PlotRun& run)
    : streams(streams)
    , run(run)
{
}

bool FollowedInstance::follows(const SessionRequest& request)
{
    if (request.kind == SessionRequest::Create && followed == 0)
        followed = request.instance;
    const bool drawn = request.instance == followed;
    if (drawn && request.kind == SessionRequest::Close)
        followed = 0;
    return drawn;
}

void SessionPlotter::request(const SessionRequest& request)
{
    switch (request.kind) {
    case SessionRequest::DescribePin:
        if (request.result != 0 && request.hasList && choices.count(request.pin) == 0)
            choices[request.pin] = sephost::parseChoices(request.listText);
        break;
    case SessionRequest::SetAnswer:
        if (request.answer == HostAnswer::SampleTime) {
            anchorTime = request.answerValue;
            anchorFrame = done;
        }
        break;
    case SessionRequest::QueueEvent: {
        const ScriptEvent event{request.timeStamp, request.eventKind, request.param1,
            request.param2, static_cast<intptr_t>(request.param3)};
        run.mark(eventMark(event), frameNear(event.timeStamp, anchorTime, anchorFrame),
            describeEventMark(event, streams.names, choices));
        break;
    }
    case SessionRequest::Resume:
        run.mark(PlotMark::Resume, done, "resume");
        break;
    default:
        break;
    }
}

uint64_t SessionPlotter::block(uint32_t time, uint64_t frames)
{
    const uint64_t start = done;
    run.block(start, frames);
    anchorTime = blockTime = time;
    anchorFrame = start;
    blockFrames = frames;
    done += frames;
    return start;
}

void SessionPlotter::samples(
    int32_t pin, bool input, uint64_t frame, const float* values, size_t count)
{
    const auto stream = streams.index.find({pin, input});
    if (stream != streams.index.end())
        run.samples(stream->second, frame, values, count);
}

void SessionPlotter::samples(
    int32_t pin, bool input, uint64_t frame, const std::vector<SampleRun>& runs)
{
    const auto stream = streams.index.find({pin, input});
    if (stream == streams.index.end())
        return;
    for (const SampleRun& sampleRun : runs) {
        run.repeated(stream->second, frame, floatOfBits(sampleRun.bits), sampleRun.count);
        frame += sampleRun.count;
    }
}

void SessionPlotter::call(int32_t opcode, int32_t index, int32_t value, uint32_t pointer)
{
    if (opcode == sep::HostReportStatus)
        run.mark(PlotMark::Status, frameNear(pointer, anchorTime, anchorFrame),
            describeStatusMark(index, value, streams.names));
    else if (opcode == sep::HostSleepRequest)
        run.mark(PlotMark::Sleep, anchorFrame,
            sleepMarkText(blockTime, blockTime + static_cast<uint32_t>(blockFrames)));
}

void plotRecordedSession(
    const RecordedSession& session, const SessionStreams& streams, PlotRun& run)
{
    SessionPlotter plotter(streams, run);
    for (const SessionRequest& request : session.requests) {
        if (!plotter.follows(request))
            continue;
        if (request.kind != SessionRequest::Process) {
            plotter.request(request);
            continue;
        }
        const uint64_t frames = static_cast<uint64_t>(std::max(request.frames, 0));
        for (uint32_t repeat = 0; repeat <= request.repeats; ++repeat) {
            const uint64_t start =
                plotter.block(request.time + static_cast<uint32_t>(frames) * repeat, frames);
            for (const PinSamples& samples : request.inputs)
                plotter.samples(samples.pin, true, start, samples.runs);
            for (const PinSamples& samples : request.outputs)
                plotter.samples(samples.pin, false, start, samples.runs);
            for (const RecordedCall& call : request.calls)
                plotter.call(call.opcode, call.index, call.value, call.pointer);
        }
    }
}

} // namespace modhost
