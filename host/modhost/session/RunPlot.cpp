#include "session/RunPlot.h"

#include "session/Trace.h"

#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <algorithm>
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

// A status as a mark shows it: its name alone, or its number.
std::string shortStatus(int32_t status)
{
    switch (status) {
    case sep::Steady:
        return "Steady";
    case sep::OneShot:
        return "OneShot";
    case sep::Streaming:
        return "Streaming";
    default:
        return "status " + std::to_string(status);
    }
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
        return pinName(pin, names) + "=" + value + " " + shortStatus(event.param1);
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
    return pinName(pin, names) + ": " + shortStatus(status);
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
        run.mark(PlotMark::Status, frameNear(static_cast<uint32_t>(call.pointer), anchor, blockFrame),
            describeStatusMark(call.index, call.value, names));
    else if (call.opcode == sep::HostSleepRequest)
        run.mark(PlotMark::Sleep, blockFrame,
            "sleep request in samples " + std::to_string(stamped.blockStart) + ".." +
                std::to_string(stamped.blockEnd));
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

uint64_t SessionClock::frameOf(uint32_t time) const
{
    return frameNear(time, anchorTime, anchorFrame);
}

void SessionClock::answered(uint32_t sampleTime)
{
    anchorTime = sampleTime;
    anchorFrame = done;
}

void SessionClock::processed(uint32_t time, uint64_t frames)
{
    anchorTime = time;
    anchorFrame = done;
    done += frames;
}

void plotRecordedSession(const RecordedSession& session, const SessionStreams& streams, PlotRun& run)
{
    SessionClock clock;
    std::map<int32_t, std::vector<PinChoice>> choices;
    for (const SessionRequest& request : session.requests) {
        switch (request.kind) {
        case SessionRequest::DescribePin:
            if (request.result != 0 && request.hasList && choices.count(request.pin) == 0)
                choices[request.pin] = sephost::parseChoices(request.listText);
            break;
        case SessionRequest::SetAnswer:
            if (request.answer == HostAnswer::SampleTime)
                clock.answered(request.answerValue);
            break;
        case SessionRequest::QueueEvent: {
            const ScriptEvent event{request.timeStamp, request.eventKind, request.param1,
                request.param2, static_cast<intptr_t>(request.param3)};
            run.mark(eventMark(event), clock.frameOf(event.timeStamp),
                describeEventMark(event, streams.names, choices));
            break;
        }
        case SessionRequest::Resume:
            run.mark(PlotMark::Resume, clock.position(), "resume");
            break;
        case SessionRequest::Process: {
            const uint64_t frames = static_cast<uint64_t>(std::max(request.frames, 0));
            for (uint32_t repeat = 0; repeat <= request.repeats; ++repeat) {
                const uint32_t time = request.time + static_cast<uint32_t>(frames) * repeat;
                const uint64_t start = clock.position();
                run.block(start, frames);
                for (const bool input : {true, false}) {
                    for (const PinSamples& samples : input ? request.inputs : request.outputs) {
                        const auto stream = streams.index.find({samples.pin, input});
                        uint64_t at = start;
                        for (const SampleRun& sampleRun : samples.runs) {
                            run.repeated(stream->second, at, floatOfBits(sampleRun.bits),
                                sampleRun.count);
                            at += sampleRun.count;
                        }
                    }
                }
                clock.processed(time, frames);
                for (const RecordedCall& call : request.calls) {
                    if (call.opcode == sep::HostReportStatus)
                        run.mark(PlotMark::Status, clock.frameOf(call.pointer),
                            describeStatusMark(call.index, call.value, streams.names));
                    else if (call.opcode == sep::HostSleepRequest)
                        run.mark(PlotMark::Sleep, start,
                            "sleep request in samples " + std::to_string(time) + ".." +
                                std::to_string(time + static_cast<uint32_t>(frames)));
                }
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace modhost
