// The bridge's shell: the LV2 plug-in a 64-bit host loads from a bundle that
// `modhost lv2` wrote. It hosts nothing itself: at instantiate it starts the
// bundle's 32-bit helper (under Wine for a Windows library) and from then on
// hands it every block through the shared channel, waiting for the answer as
// for any plug-in's processing.
//
// run() is meant for the host's audio thread: it allocates nothing, takes no
// lock and makes no system call but the futex wake-up and wait, except once,
// when it finds the helper gone or hung: then it ends the helper, logs through
// the host's log feature and outputs silence from then on, never waiting
// again.
//
// Each job has a file of its own: the host's features and the log
// (HostFeatures), the bundle's port table (PortTable), the pin updates of a
// block (PinUpdates), the outputs held while the module sleeps (SleepHold),
// and the helper with its channel (HelperProcess). This file stages the
// host's buffers through them, block by block.
#include "HelperProcess.h"
#include "HostFeatures.h"
#include "PinUpdates.h"
#include "PortTable.h"
#include "SleepHold.h"
#include "channel/BridgeChannel.h"

#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

using namespace sepbridge;

// How long run() waits for an answer before it declares the helper hung,
// unless SEP_BRIDGE_TIMEOUT_MS says otherwise.
constexpr long DefaultTimeoutMs = 1000;

long timeoutNanoseconds()
{
    long nanoseconds = DefaultTimeoutMs * 1000000L;
    if (const char* text = std::getenv("SEP_BRIDGE_TIMEOUT_MS")) {
        const long milliseconds = std::strtol(text, nullptr, 10);
        if (milliseconds > 0)
            nanoseconds = milliseconds * 1000000L;
    }
    return nanoseconds;
}

// One instance of the plug-in: the host's ports, staged through the
// channel to the helper block by block.
class Shell {
public:
    Shell(double rate, const std::string& bundle, const LV2_Feature* const* features);

    void connect(uint32_t port, void* data);
    void run(uint32_t frames);
    ~Shell();

private:
    bool roundTrip(uint32_t begin, uint32_t frames);
    void silence(uint32_t begin, uint32_t frames);

    HostFeatures host;
    Log log;
    PortTable table;
    std::vector<void*> connections; // by port index
    std::unique_ptr<PinUpdates> updates;
    std::unique_ptr<SleepHold> sleep;
    HelperProcess helper;

    // Set when the helper is gone; from then on only silence.
    bool failed = false;
    uint64_t silentBlocks = 0;
};

Shell::Shell(double rate, const std::string& bundle, const LV2_Feature* const* features)
    : host(readHostFeatures(features))
    , log(host)
    , helper(log, timeoutNanoseconds())
{
    failed = true;
    if (!readPortTable(bundle + PortTableFile, table)) {
        log.error(
            "sep bridge: %s%s is missing or not a port table\n", bundle.c_str(), PortTableFile);
        return;
    }
    if (table.streamCount() > MaximumStreams) {
        log.error("sep bridge: the module has more than %u streams\n", MaximumStreams);
        return;
    }
    connections.assign(table.ports.size(), nullptr);
    updates = std::make_unique<PinUpdates>(table, host);
    sleep = std::make_unique<SleepHold>(table);
    failed = !helper.start(bundle, rate, host.blockSize, table);
}

Shell::~Shell()
{
    if (silentBlocks > 0)
        log.error("sep bridge: %llu blocks were silence after the helper failed\n",
            static_cast<unsigned long long>(silentBlocks));
}

void Shell::connect(uint32_t port, void* data)
{
    if (port < connections.size())
        connections[port] = data;
}

void Shell::silence(uint32_t begin, uint32_t frames)
{
    for (const uint32_t port : table.outputPorts) {
        if (float* samples = static_cast<float*>(connections[port]))
            std::memset(samples + begin, 0, sizeof(float) * frames);
    }
}

// One block through the helper: [begin, begin + frames) of the host's
// buffers, with the collected updates. False when the helper failed.
bool Shell::roundTrip(uint32_t begin, uint32_t frames)
{
    void* mapping = helper.mapping();
    ChannelHeader* channel = helper.header();
    for (const uint32_t port : table.inputPorts) {
        float* slot = streamSlot(mapping, table.ports[port].slot);
        if (const float* samples = static_cast<const float*>(connections[port]))
            std::memcpy(slot, samples + begin, sizeof(float) * frames);
        else
            std::memset(slot, 0, sizeof(float) * frames);
    }
    std::memcpy(channel->events, updates->events(), sizeof(PinUpdateEvent) * updates->count());
    channel->eventCount = updates->count();
    channel->command = CommandProcess;
    channel->frames = frames;
    channel->heldFrames = sleep->heldFrames();
    if (!helper.ask())
        return false;
    for (const uint32_t port : table.outputPorts) {
        if (float* samples = static_cast<float*>(connections[port]))
            std::memcpy(samples + begin, streamSlot(mapping, table.ports[port].slot),
                sizeof(float) * frames);
    }
    sleep->keep(mapping, frames, loadWord(&channel->sleeping) != 0);
    return true;
}

void Shell::run(uint32_t frames)
{
    for (uint32_t begin = 0; begin < frames;) {
        const uint32_t count = frames - begin < host.blockSize ? frames - begin : host.blockSize;
        if (failed) {
            silence(begin, frames - begin);
            ++silentBlocks;
            return;
        }
        updates->collect(connections, begin, count, frames);
        if (sleep->sleeping() && updates->count() == 0 &&
            sleep->inputsUnchanged(connections, begin, count)) {
            sleep->hold(connections, begin, count);
        } else if (!roundTrip(begin, count)) {
            failed = true;
            continue;
        }
        begin += count;
    }
}

// The LV2 entries, in the order a host calls them.

LV2_Handle instantiate(
    const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    std::string path(bundle != nullptr ? bundle : "");
    if (!path.empty() && path.back() != '/')
        path += '/';
    return new Shell(rate, path, features);
}

void connectPort(LV2_Handle instance, uint32_t port, void* data)
{
    static_cast<Shell*>(instance)->connect(port, data);
}

void activate(LV2_Handle) { }

void run(LV2_Handle instance, uint32_t frames) { static_cast<Shell*>(instance)->run(frames); }

void deactivate(LV2_Handle) { }

void cleanup(LV2_Handle instance) { delete static_cast<Shell*>(instance); }

const void* extensionData(const char*) { return nullptr; }

} // namespace

// The plug-in's URI, from the port table of the bundle this copy of the
// shell was loaded from: every bundle holds a copy of its own.
const char* bundleUri()
{
    static const std::string uri = [] {
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(&bundleUri), &info) == 0 || info.dli_fname == nullptr)
            return std::string();
        std::string path(info.dli_fname);
        path = path.substr(0, path.find_last_of('/') + 1) + PortTableFile;
        std::ifstream in(path);
        PortRows table;
        return parsePortTable(in, table) ? table.uri : std::string();
    }();
    return uri.c_str();
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    static const LV2_Descriptor descriptor = {
        bundleUri(), instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};
    return index == 0 && descriptor.URI[0] != '\0' ? &descriptor : nullptr;
}
