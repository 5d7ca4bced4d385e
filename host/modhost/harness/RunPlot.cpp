#include "harness/RunPlot.h"

#include "harness/Trace.h"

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

std::string pinName(int32_t pin, const std::map<int32_t, std::string>& names)
{
    const auto name = names.find(pin);
    return name != names.end() ? name->second : "pin " + std::to_string(pin);
}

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

PlotMark eventMark(const ScriptEvent& event)
{
    return event.kind == sep::PinUpdate ? PlotMark::Update : PlotMark::DataEvent;
}

uint64_t frameNear(uint32_t time, uint32_t anchorTime, uint64_t anchorFrame)
{
    const int64_t distance = static_cast<int32_t>(time - anchorTime);
    return distance < 0 && static_cast<uint64_t>(-distance) > anchorFrame
        ? 0
        : static_cast<uint64_t>(static_cast<int64_t>(anchorFrame) + distance);
}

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

std::string sleepMarkText(uint32_t blockStart, uint32_t blockEnd)
{
    return "sleep request in samples " + std::to_string(blockStart) + ".." +
        std::to_string(blockEnd);
}

} // namespace modhost
