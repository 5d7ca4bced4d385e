#include "checks/HostCallRules.h"

#include "harness/Trace.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <cstring>

namespace modhost {
namespace {

struct Forward {
    int32_t pin;
    int32_t value;
};

bool served(int32_t opcode)
{
    switch (opcode) {
    case sep::HostReportStatus:
    case sep::HostQueryPin:
    case sep::HostForwardValue:
    case sep::HostSampleTime:
    case sep::HostPinOperation:
    case sep::HostBufferStart:
    case sep::HostSleepRequest:
    case sep::HostPinCount:
        return true;
    default:
        return false;
    }
}

bool namesPin(int32_t opcode)
{
    return opcode == sep::HostReportStatus || opcode == sep::HostQueryPin ||
        opcode == sep::HostForwardValue || opcode == sep::HostPinOperation ||
        opcode == sep::HostBufferStart;
}

// The pointer-sized argument carries something only in these.
bool carriesPointer(int32_t opcode)
{
    return opcode == sep::HostReportStatus || opcode == sep::HostPinOperation;
}

// And the value in these.
bool carriesValue(int32_t opcode)
{
    return opcode == sep::HostReportStatus || opcode == sep::HostForwardValue ||
        opcode == sep::HostPinOperation;
}

// Whether a pin is one the module describes as Forwarded. What a module does
// with the counted pins past the described ones is its own, so those are
// judged by neither way.
bool describedForwarded(const ModuleFacts& facts, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < facts.pins.size() &&
        static_cast<uint32_t>(facts.pins[static_cast<size_t>(index)].dataType) == sep::Forwarded;
}

bool described(const ModuleFacts& facts, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < facts.pins.size();
}

} // namespace

std::vector<int32_t> forwardedAndCountedPins(const ModuleFacts& facts, int32_t tablePins)
{
    std::vector<int32_t> pins;
    for (const PinFacts& pin : facts.pins) {
        if (pin.isInput() && static_cast<uint32_t>(pin.dataType) == sep::Forwarded)
            pins.push_back(pin.index);
    }
    for (int32_t extra = static_cast<int32_t>(facts.pins.size()); extra < tablePins; ++extra)
        pins.push_back(extra);
    return pins;
}

HostCallJudge::HostCallJudge(const ModuleFacts& facts, int32_t tablePins, Findings& findings)
    : facts(facts)
    , tablePins(tablePins)
    , findings(findings)
{
}

void HostCallJudge::fail(const StampedCall& stamped, const std::string& why)
{
    findings.fail(std::string("in ") + stamped.request + ", " +
        describeHostCall(stamped.call, &facts) + ": " + why);
}

void HostCallJudge::judge(const StampedCall& stamped, bool clockKnown)
{
    ++calls;
    const sephost::HostCall& call = stamped.call;
    if (!served(call.opcode)) {
        fail(stamped,
            "opcode " + std::to_string(call.opcode) +
                " is none a host serves (0, 1, 2, 3, 4, 8, 10, 14)");
        return;
    }
    uint32_t floatBits = 0;
    std::memcpy(&floatBits, &call.number, sizeof floatBits);
    if ((floatBits & 0x7FFFFFFFu) != 0)
        fail(stamped, "the float argument is not 0.0");
    if (namesPin(call.opcode)) {
        if (call.index < 0 || call.index >= tablePins)
            fail(stamped,
                "pin index " + std::to_string(call.index) + " lies outside the pin table (0 to " +
                    std::to_string(tablePins - 1) + ")");
    } else if (call.index != 0) {
        fail(stamped, "the index is " + std::to_string(call.index) + ", not 0");
    }
    if (!carriesValue(call.opcode) && call.value != 0)
        fail(stamped, "the value is " + std::to_string(call.value) + ", not 0");
    if (!carriesPointer(call.opcode) && call.pointer != 0)
        fail(stamped, "the pointer-sized argument is not null");
    if (call.opcode == sep::HostForwardValue && described(facts, call.index) &&
        !describedForwarded(facts, call.index))
        fail(stamped,
            "opcode 2 hands on the value of a Forwarded pin, and this pin is " +
                dataTypeName(facts.pins[static_cast<size_t>(call.index)].dataType));
    if (call.opcode == sep::HostReportStatus && stamped.inProcess && clockKnown) {
        const uint32_t time = static_cast<uint32_t>(call.pointer);
        const uint32_t frames = stamped.blockEnd - stamped.blockStart;
        const uint32_t into = time - stamped.blockStart;
        const bool inside = frames == 0 ? into == 0 : into < frames;
        if (!inside)
            fail(stamped,
                "its time " + std::to_string(time) + " lies outside the frames of the call, " +
                    std::to_string(stamped.blockStart) +
                    (frames == 0 ? " (a call of 0 frames)"
                                 : " to " + std::to_string(stamped.blockEnd - 1)) +
                    ": a status is reported at the module's sample clock");
    }
}

void HostCallJudge::enqueue(
    std::vector<ScriptEvent>& pending, const ScriptEvent& event, uint32_t now)
{
    const int32_t distance = sep::clockDistance(now, event.timeStamp);
    auto at = pending.end();
    while (at != pending.begin() && sep::clockDistance(now, (at - 1)->timeStamp) > distance)
        --at;
    pending.insert(at, event);
}

std::vector<ScriptEvent> HostCallJudge::applied(
    std::vector<ScriptEvent>& pending, uint32_t start, int32_t frames)
{
    const uint32_t end = start + static_cast<uint32_t>(frames);
    std::vector<ScriptEvent> due;
    std::vector<ScriptEvent> left;
    for (const ScriptEvent& event : pending) {
        if (frames == 0 || sep::clockDistance(end, event.timeStamp) < 0)
            due.push_back(event);
        else
            left.push_back(event);
    }
    pending.swap(left);
    return due;
}

void HostCallJudge::judgeForwards(const std::vector<StampedCall>& made, size_t first,
    const std::vector<ScriptEvent>& applied, uint32_t end)
{
    std::vector<Forward> expected;
    for (const ScriptEvent& event : applied) {
        if (event.kind == sep::PinUpdate && describedForwarded(facts, event.param3))
            expected.push_back({event.param3, event.param2});
    }
    std::vector<Forward> forwarded;
    for (size_t i = first; i < made.size(); ++i) {
        const sephost::HostCall& call = made[i].call;
        if (call.opcode == sep::HostForwardValue && described(facts, call.index))
            forwarded.push_back({call.index, call.value});
    }
    const size_t common = std::min(forwarded.size(), expected.size());
    for (size_t i = 0; i < common; ++i) {
        if (forwarded[i].pin != expected[i].pin || forwarded[i].value != expected[i].value) {
            findings.fail("process of samples " + std::to_string(end) + ": forwarded value " +
                std::to_string(i + 1) + " is pin " + std::to_string(forwarded[i].pin) + " value " +
                std::to_string(forwarded[i].value) + ", though the update applied was pin " +
                std::to_string(expected[i].pin) + " value " + std::to_string(expected[i].value));
            return;
        }
    }
    if (forwarded.size() != expected.size())
        findings.fail("a process call up to sample " + std::to_string(end) + " applied " +
            std::to_string(expected.size()) + " update(s) of Forwarded pins and handed on " +
            std::to_string(forwarded.size()) +
            " value(s) with opcode 2: each update is handed on "
            "once");
}

} // namespace modhost
