#include "bundle/DataEventProbe.h"

#include "sandbox/ChildProcess.h"
#include "sandbox/RunningCall.h"

#include "host/HostInstance.h"
#include "host/ModuleLibrary.h"

#include <sep/abi/Events.h>

#include <cstring>
#include <memory>
#include <vector>

namespace sepbridge {

namespace {

using modhost::noteNoCall;
using modhost::noteRunningCall;
using modhost::PinFacts;

constexpr int32_t Block = 256;
constexpr int32_t Blocks = 8;

// The data events of the probe, as MIDI messages give them (32-bit word,
// 16-bit word) and as a module's own words may be: a note on and its note
// off, a controller, and a plain 1000.
struct ProbeEvent {
    uint32_t time;
    int32_t word;
    int32_t shortWord;
};
constexpr ProbeEvent ProbeEvents[] = {
    {10, 100, 0x903C},
    {300, 64, 0x803C},
    {700, 127, 0xB001},
    {1100, 1000, 0},
};

// What one run leaves: every stream output's samples, then the calls the
// module made that are not sleep requests.
struct Trace {
    std::vector<float> outputs;
    std::vector<sephost::HostCall> calls;
};

bool sameCalls(const std::vector<sephost::HostCall>& a, const std::vector<sephost::HostCall>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].opcode != b[i].opcode || a[i].index != b[i].index || a[i].value != b[i].value ||
            a[i].pointer != b[i].pointer)
            return false;
    }
    return true;
}

Trace run(const sephost::ModuleLibrary& library, const modhost::ModuleFacts& facts, bool events)
{
    constexpr int32_t SleepRequest = 10;
    noteRunningCall("main");
    const std::unique_ptr<sephost::HostInstance> instance = modhost::createInstance(library);
    noteRunningCall("open", 0, 0, true);
    instance->open();
    noteRunningCall("set sample rate");
    instance->setSampleRate(48000.0f);
    noteRunningCall("set block size");
    instance->setBlockSize(Block);
    std::vector<std::vector<float>> buffers;
    std::vector<size_t> outputs;
    for (const PinFacts& pin : facts.pins) {
        if (!pin.isStream())
            continue;
        buffers.emplace_back(Block, 0.0f);
        if (!pin.isInput())
            outputs.push_back(buffers.size() - 1);
        noteRunningCall("connect");
        instance->connectStream(pin.index, buffers.back().data());
    }
    if (events) {
        for (const ProbeEvent& event : ProbeEvents) {
            noteRunningCall("queue event");
            instance->queueEvent(event.time, sep::DataEvent, event.word, event.shortWord);
        }
    }
    Trace trace;
    for (int32_t block = 0; block < Blocks; ++block) {
        const uint32_t from = static_cast<uint32_t>(block * Block);
        noteRunningCall("process", from, from + Block);
        instance->process(0, Block);
        for (const size_t output : outputs)
            trace.outputs.insert(
                trace.outputs.end(), buffers[output].begin(), buffers[output].end());
    }
    for (const sephost::HostCall& call : instance->calls()) {
        if (call.opcode != SleepRequest)
            trace.calls.push_back(call);
    }
    noteRunningCall("close");
    instance->close();
    noteNoCall();
    return trace;
}

} // namespace

bool takesDataEvents(
    const std::string& path, const modhost::ModuleFacts& facts, unsigned timeoutSeconds)
{
    sephost::ModuleLibrary library;
    modhost::loadLibraryGuarded(library, path, timeoutSeconds);
    const Trace without = run(library, facts, false);
    const Trace with = run(library, facts, true);
    return without.outputs.size() != with.outputs.size() ||
        std::memcmp(without.outputs.data(), with.outputs.data(),
            sizeof(float) * without.outputs.size()) != 0 ||
        !sameCalls(without.calls, with.calls);
}

} // namespace sepbridge
