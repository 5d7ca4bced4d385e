#include "harness/Trace.h"

#include "base/Quoting.h"

#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <cstdio>

namespace modhost {

std::string statusName(int32_t status)
{
    switch (status) {
    case sep::Steady:
        return "Steady (0)";
    case sep::OneShot:
        return "OneShot (1)";
    case sep::Streaming:
        return "Streaming (2)";
    default:
        return "status " + std::to_string(status);
    }
}

namespace {

std::string pinLabel(int32_t index, const ModuleFacts* facts)
{
    std::string label = "pin " + std::to_string(index);
    if (facts != nullptr && index >= 0 && static_cast<size_t>(index) < facts->pins.size())
        // Escaped as a session file writes texts: a name may hold any byte.
        label += " " + quoteText(facts->pins[static_cast<size_t>(index)].name);
    return label;
}

} // namespace

std::string describeHostCall(const sephost::HostCall& call, const ModuleFacts* facts)
{
    const std::string pin = pinLabel(call.index, facts);
    const std::string time = std::to_string(static_cast<uint32_t>(call.pointer));
    switch (call.opcode) {
    case sep::HostReportStatus:
        return "status of " + pin + ": " + statusName(call.value) + " at sample " + time;
    case sep::HostQueryPin:
        return "query of " + pin;
    case sep::HostForwardValue:
        return "forwarded value " + std::to_string(call.value) + " of " + pin;
    case sep::HostSampleTime:
        return "asks the host's sample time";
    case sep::HostPinOperation:
        return "pin operation on " + pin + ": value " + std::to_string(call.value) + " at sample " +
            time;
    case sep::HostBufferStart:
        return "asks where the buffer of " + pin + " starts";
    case sep::HostSleepRequest:
        return "sleep request";
    case sep::HostPinCount:
        return "asks the host's pin count";
    default: {
        char text[128];
        std::snprintf(text, sizeof text, "opcode %d (index %d, value %d, pointer 0x%08x, float %g)",
            call.opcode, call.index, call.value, static_cast<unsigned>(call.pointer),
            static_cast<double>(call.number));
        return text;
    }
    }
}

} // namespace modhost
