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
// block (PinUpdates), the host's tempo for the pins that follow it
// (HostTempo), the outputs held while the module sleeps (SleepHold),
// and the helper with its channel (HelperProcess). This file stages the
// host's buffers through them, block by block.
#include "HelperProcess.h"
#include "HostFeatures.h"
#include "HostTempo.h"
#include "PinUpdates.h"
#include "PortTable.h"
#include "SleepHold.h"
#include "channel/BridgeChannel.h"

#include <lv2/core/lv2.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sched.h>
#include <time.h>

namespace {

using namespace sepbridge;

// How long a helper may take to answer before it is given up, unless
// SEP_BRIDGE_TIMEOUT_MS says otherwise (1 ms to a day).
constexpr long DefaultTimeoutMs = 1000;
constexpr long LongestTimeoutMs = 24L * 3600 * 1000;
// A real-time thread's deadline for a block is the block's duration, but
// not less than this: a block of a few frames is not a promise of a
// wake-up within microseconds.
constexpr long ShortestDeadlineNs = 1000000;

long timeoutNanoseconds()
{
    long long milliseconds = DefaultTimeoutMs;
    if (const char* text = std::getenv("SEP_BRIDGE_TIMEOUT_MS")) {
        char* end = nullptr;
        const long long given = std::strtoll(text, &end, 10);
        if (end != text && given > 0)
            milliseconds = given < LongestTimeoutMs ? given : LongestTimeoutMs;
    }
    return static_cast<long>(milliseconds) * 1000000L;
}

long monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now); // served by the vDSO, no system call
    return now.tv_sec * 1000000000L + now.tv_nsec;
}

std::atomic<unsigned> instanceCount{0};

// One instance of the plug-in: the host's ports, staged through the
// channel to the helper block by block.
class Shell {
public:
    Shell(double rate, const std::string& bundle, const LV2_Feature* const* features);
    ~Shell();

    // False when the plug-in cannot run (the log says why): instantiate fails.
    bool ready() const { return !failed; }
    void connect(uint32_t port, void* data);
    void run(uint32_t frames);

private:
    void followScheduling();
    bool roundTrip(uint32_t begin, uint32_t frames);
    bool caughtUp();
    void fail(const char* cause);
    void silence(uint32_t begin, uint32_t frames);

    HostFeatures host;
    Log log;
    double rate;
    long timeout; // nanoseconds
    PortTable table;
    std::vector<void*> connections; // by port index
    std::unique_ptr<PinUpdates> updates;
    std::unique_ptr<HostTempo> tempo;
    std::unique_ptr<SleepHold> sleep;
    HelperProcess helper;

    // Whether run() is called on a real-time thread, whose deadline is the
    // block's duration; read at the first run.
    bool scheduled = false;
    bool realtime = false;
    // A request whose deadline passed: from when it was sent; 0 when none.
    long lateSince = 0;
    // Set when the helper is gone; from then on only silence.
    bool failed = false;
    uint64_t silentBlocks = 0;
    uint64_t missedDeadlines = 0;
};

Shell::Shell(double rate, const std::string& bundle, const LV2_Feature* const* features)
    : host(readHostFeatures(features))
    , log(host)
    , rate(rate)
    , timeout(timeoutNanoseconds())
    , helper(log)
{
    failed = true;
    if (!readPortTable(bundle + PortTableFile, table)) {
        log.error("%s%s is missing or not a port table", bundle.c_str(), PortTableFile);
        return;
    }
    log.name(table.uri.c_str(), ++instanceCount);
    if (table.streamCount() > MaximumStreams) {
        log.error("%s%s has more than %u streams", bundle.c_str(), PortTableFile, MaximumStreams);
        return;
    }
    connections.assign(table.ports.size(), nullptr);
    updates = std::make_unique<PinUpdates>(table, host);
    tempo = std::make_unique<HostTempo>(table, host);
    sleep = std::make_unique<SleepHold>(table);
    failed = !helper.start(bundle, rate, host.blockSize, table);
}

Shell::~Shell()
{
    if (silentBlocks > 0)
        log.error("%llu blocks were silence (%llu deadlines missed)",
            static_cast<unsigned long long>(silentBlocks),
            static_cast<unsigned long long>(missedDeadlines));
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

// The host's audio thread's scheduling, read once, at the first run: its
// deadlines follow it, and the helper's processing thread takes it on.
void Shell::followScheduling()
{
    scheduled = true;
    const int policy = sched_getscheduler(0);
    sched_param parameter{};
    if ((policy != SCHED_FIFO && policy != SCHED_RR) || sched_getparam(0, &parameter) != 0)
        return;
    realtime = true;
    ChannelHeader* channel = helper.header();
    channel->schedulingPolicy = policy;
    channel->schedulingPriority = parameter.sched_priority;
    storeWord(&channel->schedulingSerial, channel->schedulingSerial + 1);
}

// The one time run() leaves its rules: the helper is ended (`cause` says why
// it was given up; null: it ended itself) and the log hears of it.
void Shell::fail(const char* cause)
{
    failed = true;
    helper.end(cause);
}

// After a missed deadline: whether the helper has answered since. A late
// answer's outputs are dropped; the block was silence.
bool Shell::caughtUp()
{
    switch (helper.check()) {
    case HelperProcess::Outcome::Answered:
        lateSince = 0;
        sleep->keep(
            helper.mapping(), helper.header()->frames, loadWord(&helper.header()->sleeping) != 0);
        return true;
    case HelperProcess::Outcome::Gone:
        fail(nullptr);
        return false;
    case HelperProcess::Outcome::Late:
        if (monotonicNanoseconds() - lateSince > timeout)
            fail("did not answer within the timeout after a missed deadline");
        return false;
    }
    return false;
}

// One block through the helper: [begin, begin + frames) of the host's
// buffers, with the collected updates. False when the block has no answer.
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
    tempo->fill(mapping, frames);
    std::memcpy(channel->events, updates->events(), sizeof(PinUpdateEvent) * updates->count());
    channel->eventCount = updates->count();
    channel->command = CommandProcess;
    channel->frames = frames;
    channel->heldFrames = sleep->heldFrames();
    const long sent = monotonicNanoseconds();
    const long duration = static_cast<long>(frames * 1e9 / rate);
    const long deadline =
        realtime ? (duration > ShortestDeadlineNs ? duration : ShortestDeadlineNs) : timeout;
    helper.send();
    switch (helper.wait(sent + deadline)) {
    case HelperProcess::Outcome::Answered:
        break;
    case HelperProcess::Outcome::Gone:
        fail(nullptr);
        return false;
    case HelperProcess::Outcome::Late:
        if (!realtime) {
            fail("did not answer within the timeout");
            return false;
        }
        if (missedDeadlines++ == 0)
            log.error("the helper of %s missed its deadline of %.2f ms; the plug-in outputs "
                      "silence until it answers",
                helper.libraryPath().c_str(), static_cast<double>(deadline) / 1e6);
        lateSince = sent;
        return false;
    }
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
    if (!scheduled && !failed)
        followScheduling();
    for (uint32_t begin = 0; begin < frames;) {
        const uint32_t count = frames - begin < host.blockSize ? frames - begin : host.blockSize;
        if (failed || (lateSince != 0 && !caughtUp())) {
            if (failed && !helper.reported())
                helper.end(nullptr);
            silence(begin, frames - begin);
            ++silentBlocks;
            return;
        }
        updates->collect(connections, begin, count, frames);
        const bool tempoChanged = tempo->collect(connections, begin, count, frames);
        if (sleep->sleeping() && updates->count() == 0 && !tempoChanged &&
            sleep->inputsUnchanged(connections, begin, count)) {
            sleep->hold(connections, begin, count);
        } else if (!roundTrip(begin, count)) {
            if (failed)
                continue;
            silence(begin, frames - begin); // late: the rest waits for no answer
            ++silentBlocks;
            return;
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
    Shell* shell = new Shell(rate, path, features);
    if (shell->ready())
        return shell;
    delete shell;
    return nullptr;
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
