#include "session/RunPlot.h"

#include "session/Trace.h"

#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace modhost {

std::vector<PlotStream> plotStreams(const ModuleFacts& facts)
{
    std::vector<PlotStream> streams;
    for (const PinFacts& pin : facts.pins) {
        if (pin.isStream())
            streams.push_back({pin.name, pin.isInput()});
    }
    return streams;
}

namespace {

std::string pinName(int32_t pin, const std::map<int32_t, std::string>& names)
{
    const auto name = names.find(pin);
    return name != names.end() ? name->second : "pin " + std::to_string(pin);
}

} // namespace

std::string describeEventMark(const ScriptEvent& event, const std::map<int32_t, std::string>& names,
    const std::map<int32_t, std::vector<PinChoice>>& choices)
{
    if (event.kind == sep::PinUpdate) {
        const int32_t pin = static_cast<int32_t>(event.param3);
        std::string value = std::to_string(event.param2);
        const auto list = choices.find(pin);
        if (list != choices.end()) {
            for (const PinChoice& choice : list->second) {
                if (choice.value == event.param2) {
                    value = choice.label;
                    break;
                }
            }
        }
        return pinName(pin, names) + "=" + value + " " + statusName(event.param1);
    }
    char text[96];
    if (event.kind == sep::DataEvent)
        std::snprintf(text, sizeof text, "data 0x%08x 0x%04x", static_cast<unsigned>(event.param1),
            static_cast<unsigned>(event.param2) & 0xFFFFu);
    else
        std::snprintf(text, sizeof text, "event kind %d (%d, %d, %u)", event.kind, event.param1,
            event.param2, static_cast<unsigned>(event.param3));
    return text;
}

std::string describeStatusMark(
    int32_t pin, int32_t status, const std::map<int32_t, std::string>& names)
{
    return pinName(pin, names) + ": " + statusName(status);
}

namespace {

PlotMark eventMark(const ScriptEvent& event)
{
    return event.kind == sep::PinUpdate ? PlotMark::Update : PlotMark::DataEvent;
}

// The frame `time` lies at, `time` being near `anchorTime`, which is frame
// `anchorFrame`: the clock wraps, so only the distance counts.
uint64_t frameNear(uint32_t time, uint32_t anchorTime, uint64_t anchorFrame)
{
    const int64_t distance = static_cast<int32_t>(time - anchorTime);
    return distance < 0 && static_cast<uint64_t>(-distance) > anchorFrame
        ? 0
        : static_cast<uint64_t>(static_cast<int64_t>(anchorFrame) + distance);
}

} // namespace

RenderPlotter::RenderPlotter(PlotRun& run, const ModuleFacts& facts, uint32_t startTime)
    : run(run)
    , startTime(startTime)
{
    for (const PinFacts& pin : facts.pins) {
        names[pin.index] = pin.name;
        if (!pin.choices.empty())
            choices[pin.index] = pin.choices;
        if (pin.isStream())
            pins.emplace_back(pin.index, pin.isInput());
    }
}

void RenderPlotter::queued(const ScriptEvent& event)
{
    // Every event of a render falls within it.
    run.mark(eventMark(event), static_cast<uint32_t>(event.timeStamp - startTime),
        describeEventMark(event, names, choices));
}

void RenderPlotter::streams(Session& session, const RenderBlock& block, bool input)
{
    for (size_t i = 0; i < pins.size(); ++i) {
        if (pins[i].second == input)
            run.samples(i, block.done, session.stream(pins[i].first) + block.offset,
                static_cast<size_t>(block.frames));
    }
}

void RenderPlotter::inputs(Session& session, const RenderBlock& block)
{
    run.block(block.done, static_cast<uint64_t>(block.frames));
    streams(session, block, true);
}

void RenderPlotter::outputs(Session& session, const RenderBlock& block)
{
    streams(session, block, false);
}

void RenderPlotter::hostCall(const StampedCall& stamped)
{
    const sephost::HostCall& call = stamped.call;
    // A call outside a process call comes before the first block, or after
    // the last one (at close).
    const uint32_t anchor = stamped.inProcess ? stamped.blockStart : startTime;
    const uint64_t blockFrame = static_cast<uint32_t>(anchor - startTime);
    if (call.opcode == sep::HostReportStatus)
        run.mark(PlotMark::Status,
            frameNear(static_cast<uint32_t>(call.pointer), anchor, blockFrame),
            describeStatusMark(call.index, call.value, names));
    else if (call.opcode == sep::HostSleepRequest)
        run.mark(PlotMark::Sleep, blockFrame, sleepMarkText(stamped.blockStart, stamped.blockEnd));
}

SessionStreams sessionStreams(const RecordedSession& session)
{
    SessionStreams found;
    std::map<std::pair<int32_t, bool>, bool> seen;
    for (const SessionRequest& request : session.requests) {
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

std::string sleepMarkText(uint32_t blockStart, uint32_t blockEnd)
{
    return "sleep request in samples " + std::to_string(blockStart) + ".." +
        std::to_string(blockEnd);
}

SessionPlotter::SessionPlotter(const SessionStreams& streams, PlotRun& run)
    : streams(streams)
    , run(run)
{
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
