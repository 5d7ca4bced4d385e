#include "sandbox/AbiGate.h"

#include "sandbox/RunningCall.h"

#include "host/HostInstance.h"

#include <cstdio>
#include <cstring>

namespace modhost {
namespace {

AbiViolations mode = AbiViolations::Kept;
std::vector<std::string> violations;
uint32_t violationCount = 0;
uint32_t callCount = 0;
constexpr size_t KeptViolations = 32;

// MXCSR: the exception flags (bits 0-5) are sticky status a module may set;
// the control bits (masks, rounding, DAZ, FZ) must come back as they were.
constexpr uint32_t MxcsrControl = 0xFFC0;
constexpr uint32_t DirectionFlag = 1u << 10;

constexpr uint16_t EmptyX87Stack = 0xFFFF;

// One call into the module, named only when it broke the convention.
struct Call {
    enum Entry { Main, Dispatch, Process } entry;
    int32_t opcode = 0; // of Dispatch
};

std::string callName(const Call& call)
{
    switch (call.entry) {
    case Call::Main:
        return "main";
    case Call::Dispatch:
        return "dispatch opcode " + std::to_string(call.opcode);
    default:
        return "process";
    }
}

void record(const Call& call, const std::string& what)
{
    if (mode == AbiViolations::EndModhost)
        endWithBrokenConvention(what.c_str());
    ++violationCount;
    if (violations.size() < KeptViolations)
        violations.push_back(callName(call) + ": " + what);
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The registers of the x87 stack that hold a value, from the tag word.
int x87Values(uint16_t tags)
{
    int values = 0;
    for (int i = 0; i < 8; ++i)
        values += ((tags >> (2 * i)) & 3) != 3 ? 1 : 0;
    return values;
}

uint32_t checkedCall(const void* function, const uint32_t* arguments, uint32_t count, Call name)
{
    AbiProbe probe{};
    ++callCount;
    // Markers differ per call, so that a module that saves and restores
    // across calls is not mistaken for one that keeps them.
    for (uint32_t i = 0; i < 4; ++i)
        probe.markers[i] = 0x5A000000u ^ (callCount * 0x9E3779B1u) ^ (i * 0x01010101u);
    enterModule();
    const uint32_t result = modhostAbiCall(function, arguments, count, &probe);
    leaveModule();
    static const char* const registers[4] = {"ebx", "esi", "edi", "ebp"};
    for (int i = 0; i < 4; ++i) {
        if (probe.after[i] != probe.markers[i])
            record(name,
                std::string(registers[i]) + " changed from " + hex(probe.markers[i]) + " to " +
                    hex(probe.after[i]));
    }
    if (probe.stackAfter != probe.stackAtCall)
        record(name,
            "stack pointer moved by " +
                std::to_string(static_cast<int32_t>(probe.stackAfter - probe.stackAtCall)) +
                " bytes (the caller removes the arguments)");
    if ((probe.mxcsrAfter & MxcsrControl) != (probe.hostMxcsr & MxcsrControl))
        record(name,
            "MXCSR control changed from " + hex(probe.hostMxcsr) + " to " + hex(probe.mxcsrAfter));
    if (probe.x87ControlAfter != probe.hostX87Control)
        record(name,
            "x87 control word changed from " + hex(probe.hostX87Control) + " to " +
                hex(probe.x87ControlAfter));
    if (probe.x87TagsAfter != EmptyX87Stack) {
        const int values = x87Values(probe.x87TagsAfter);
        record(name,
            "x87 register stack left holding " + std::to_string(values) +
                (values == 1 ? " value" : " values") + " (tag word " + hex(probe.x87TagsAfter) +
                ")");
    }
    if ((probe.flagsAfter & DirectionFlag) != 0)
        record(name, "direction flag left set");
    return result;
}

sep::ModuleDescriptor* gateMain(sephost::MainFunction main, sep::HostCallback callback)
{
    const uint32_t arguments[1] = {reinterpret_cast<uint32_t>(callback)};
    return reinterpret_cast<sep::ModuleDescriptor*>(
        checkedCall(reinterpret_cast<const void*>(main), arguments, 1, {Call::Main}));
}

int32_t gateDispatch(sep::DispatchEntry entry, sep::ModuleDescriptor* descriptor, int32_t opcode,
    int32_t index, int32_t value, intptr_t pointer, float number)
{
    uint32_t numberBits = 0;
    std::memcpy(&numberBits, &number, sizeof numberBits);
    const uint32_t arguments[6] = {reinterpret_cast<uint32_t>(descriptor),
        static_cast<uint32_t>(opcode), static_cast<uint32_t>(index), static_cast<uint32_t>(value),
        static_cast<uint32_t>(pointer), numberBits};
    return static_cast<int32_t>(
        checkedCall(reinterpret_cast<const void*>(entry), arguments, 6, {Call::Dispatch, opcode}));
}

void gateProcess(
    sep::ProcessEntry entry, sep::ModuleDescriptor* descriptor, int32_t offset, int32_t frames)
{
    const uint32_t arguments[3] = {reinterpret_cast<uint32_t>(descriptor),
        static_cast<uint32_t>(offset), static_cast<uint32_t>(frames)};
    checkedCall(reinterpret_cast<const void*>(entry), arguments, 3, {Call::Process});
}

const sephost::EntryGate gate{gateMain, gateDispatch, gateProcess};

} // namespace

void installAbiGate(AbiViolations violations)
{
    mode = violations;
    sephost::HostInstance::setEntryGate(&gate);
}

std::vector<std::string> takeAbiViolations(uint32_t* total)
{
    std::vector<std::string> taken;
    taken.swap(violations);
    if (total != nullptr)
        *total = violationCount;
    violationCount = 0;
    return taken;
}

} // namespace modhost
