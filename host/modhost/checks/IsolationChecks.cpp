// Instances share nothing: two rendering interleaved each match a lone
// instance, and closing one leaves the other as it was. And a module's life
// costs nothing lasting: many create/open/close and load/unload cycles leave
// the process's memory where it was, and so do closes with many events
// still queued.
#include "checks/Checks.h"

#include "harness/Comparison.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "harness/Stimulus.h"

#include <sep/abi/Events.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(_WIN32)
#include <windows.h>

#include <psapi.h> // after windows.h, whose types it uses
#else
#include <fstream>
#include <malloc.h>
#include <unistd.h>
#endif

namespace modhost {
namespace {

constexpr uint32_t Blocks = 12;
constexpr uint32_t FirstBlocks = 8; // the first instance is closed after these

// One instance's script. The host queues each block's events just before
// processing it, so between them the instance goes quiet and asks to sleep;
// the two scripts differ, so the two go quiet at different times, and the
// updates of one fall late, early and midway into blocks in which the other
// is quiet: whatever they share shows in the other's output or timing.
struct Part {
    SessionSettings settings;
    uint32_t seed;
    uint32_t blocks; // processed before it is closed
    std::vector<uint32_t> busy; // blocks with updates of the value pins and a data event
    uint32_t streamingFrom; // the input streams are Streaming from this block
    uint32_t streamingUntil; // and Steady again from this one
    uint32_t asleep; // the host leaves this block out and resumes the instance after it
};

Part partFor(uint32_t which, uint32_t seed)
{
    Part part;
    part.settings.blockSize = which == 0 ? 64 : 48;
    part.settings.length = static_cast<uint32_t>(part.settings.blockSize) * Blocks;
    part.settings.sampleRate = which == 0 ? 44100.0f : 48000.0f;
    part.settings.startTime = which == 0 ? 0 : 5000;
    part.seed = seed * 2 + which;
    part.blocks = which == 0 ? FirstBlocks : Blocks;
    part.busy = which == 0 ? std::vector<uint32_t>{0, 1, 3, 5} : std::vector<uint32_t>{0, 2, 4, 9};
    part.streamingFrom = which == 0 ? 2 : 6;
    part.streamingUntil = which == 0 ? 3 : 8;
    part.asleep = which == 0 ? 6 : 11;
    return part;
}

class Run {
public:
    Run(sephost::MainFunction main, const Part& part)
        : part(part)
        , session(std::make_unique<Session>(main, part.settings))
        , random(part.seed)
    {
    }

    bool created() const { return session->created(); }
    bool done() const { return block > part.blocks; }

    // Opens the instance, then one block of the script at a time; the step
    // after the last block closes it.
    void step()
    {
        if (block == 0 && !opened) {
            open();
            return;
        }
        if (block == part.blocks) {
            session->close();
            ++block;
            return;
        }
        queueBlock();
        if (block == part.asleep) {
            session->skip(static_cast<uint32_t>(part.settings.blockSize));
            session->resume();
        } else {
            session->process(part.settings.blockSize);
        }
        ++block;
    }

    // Everything the host saw: each output's frames and every host call, in
    // any request, with the block it came in.
    Observed seen() const
    {
        Observed result;
        for (const int32_t pin : outputStreams(session->facts()))
            result.outputs.push_back(session->streamCopy(pin));
        result.calls = session->calls();
        return result;
    }

private:
    void open()
    {
        const ModuleFacts& facts = session->facts();
        for (const int32_t pin : inputStreams(facts))
            session->fillInput(pin,
                stimulusFor(facts.pins[static_cast<size_t>(pin)], part.settings.length,
                    part.seed + static_cast<uint32_t>(pin))
                    .samples);
        session->open();
        opened = true;
    }

    void queueBlock()
    {
        const ModuleFacts& facts = session->facts();
        const uint32_t now = session->hostTime();
        const uint32_t frames = static_cast<uint32_t>(part.settings.blockSize);
        for (const int32_t pin : inputStreams(facts)) {
            if (block == part.streamingFrom || block == part.streamingUntil)
                session->queue({now + random.below(frames), sep::PinUpdate,
                    block == part.streamingFrom ? sep::Streaming : sep::Steady, 0, pin});
        }
        if (std::find(part.busy.begin(), part.busy.end(), block) == part.busy.end())
            return;
        for (const int32_t pin : valuePins(facts)) {
            const std::vector<int32_t> values = everyValue(facts.pins[static_cast<size_t>(pin)]);
            session->queue(
                {now + random.below(frames), sep::PinUpdate, static_cast<int32_t>(random.below(2)),
                    values[random.below(static_cast<uint32_t>(values.size()))], pin});
        }
        session->queue({now + random.below(frames), sep::DataEvent, 1, 2, 0});
    }

    Part part;
    std::unique_ptr<Session> session;
    Random random;
    uint32_t block = 0;
    bool opened = false;
};

} // namespace

CheckResult checkIsolation(CheckContext& context)
{
    Findings findings;
    const Part parts[2] = {partFor(0, context.seed), partFor(1, context.seed)};
    Observed lone[2];
    for (int i = 0; i < 2; ++i) {
        Run run(context.library.main(), parts[i]);
        requireDescriptor(run.created());
        while (!run.done())
            run.step();
        lone[i] = run.seen();
    }

    // Both created before either opens, then step by step in turn; the
    // first is closed after its blocks and the second goes on alone.
    Run first(context.library.main(), parts[0]);
    Run second(context.library.main(), parts[1]);
    requireDescriptor(first.created() && second.created());
    while (!first.done() || !second.done()) {
        if (!first.done())
            first.step();
        if (!second.done())
            second.step();
    }
    const ModuleFacts& facts = *context.facts;
    const char* const names[2] = {"first instance", "second instance"};
    const Observed interleaved[2] = {first.seen(), second.seen()};
    for (int i = 0; i < 2; ++i)
        compareObserved(
            names[i], "alone", interleaved[i], lone[i], facts, /*sameBlocks=*/true, findings);
    // A session file holds one instance at a time, so no session is kept:
    // the seed reproduces the two.
    if (findings.failed())
        findings.amendFirst("; seed " + std::to_string(context.seed));
    findings.note("two instances with different settings and scripts, " + std::to_string(Blocks) +
        " blocks interleaved, each quiet, streaming and asleep at its own times, the first closed "
        "after " +
        std::to_string(FirstBlocks));
    return findings.result();
}

namespace {

struct Memory {
    long long heap; // bytes in use in the process's heaps
    long long resident; // resident (Linux) or working-set (Windows) bytes
};

Memory measure()
{
    Memory memory{0, 0};
#if defined(_WIN32)
    // Every busy block of every heap of the process: the module and the host
    // share the C runtime's heap, which private bytes measure only in
    // whole committed regions.
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
                memory.heap += static_cast<long long>(entry.cbData);
        }
        HeapUnlock(heaps[i]);
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        memory.resident = static_cast<long long>(counters.WorkingSetSize);
#else
    const struct mallinfo2 info = mallinfo2();
    memory.heap = static_cast<long long>(info.uordblks + info.hblkhd);
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    memory.resident = resident * sysconf(_SC_PAGESIZE);
#endif
    return memory;
}

constexpr long long HeapTolerance = 64 * 1024;
constexpr long long ResidentTolerance = 2 * 1024 * 1024;
constexpr int Cycles = 1000;
constexpr int WarmUp = 50;

void lifeCycle(sephost::MainFunction main, const ModuleFacts& facts, float* buffer, int32_t frames)
{
    sephost::HostInstance instance(main);
    requireDescriptor(instance.created());
    instance.open();
    instance.setBlockSize(frames);
    for (const PinFacts& pin : facts.pins) {
        if (pin.isStream())
            instance.connectStream(pin.index, buffer + pin.index * frames);
    }
    // Events applied, events left queued at close, and the module's answers.
    for (int i = 0; i < 16; ++i) {
        for (const int32_t pin : valuePins(facts))
            instance.queuePinUpdate(static_cast<uint32_t>(i * 3), pin, i % 2,
                valuesFor(facts.pins[static_cast<size_t>(pin)])[0]);
        instance.queueEvent(static_cast<uint32_t>(i), sep::DataEvent, i, i);
    }
    instance.process(0, frames);
    instance.queueEvent(100000, sep::DataEvent, 1, 1);
    instance.close();
}

std::string kib(long long bytes) { return std::to_string(bytes / 1024) + " KiB"; }

void reportGrowth(
    const std::string& cycles, const Memory& before, const Memory& after, Findings& findings)
{
    if (after.heap - before.heap > HeapTolerance)
        findings.fail(cycles + ": heap grew by " + kib(after.heap - before.heap) + " (tolerance " +
            kib(HeapTolerance) + ")");
    if (after.resident - before.resident > ResidentTolerance)
        findings.fail(cycles + ": resident size grew by " + kib(after.resident - before.resident) +
            " (tolerance " + kib(ResidentTolerance) + ")");
}

struct Growth {
    Memory before;
    Memory after;
};

// Memory before and after `Cycles` runs of `cycle` (given the run's number),
// once `WarmUp` runs have filled the allocator's caches.
template <class Cycle> Growth growthOver(Cycle cycle)
{
    for (int i = 0; i < WarmUp; ++i)
        cycle(i);
    Growth growth;
    growth.before = measure();
    for (int i = 0; i < Cycles; ++i)
        cycle(i);
    growth.after = measure();
    return growth;
}

} // namespace

CheckResult checkLifetime(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    constexpr int32_t Frames = 64;
    std::vector<float> buffers((facts.pins.size() + 1) * Frames, 120.0f);

    const Growth growth =
        growthOver([&](int) { lifeCycle(context.library.main(), facts, buffers.data(), Frames); });
    reportGrowth(std::to_string(Cycles) + " create/open/process/close cycles", growth.before,
        growth.after, findings);

    // The check's own load keeps the library mapped; let go of it so that
    // each cycle really loads and unloads.
    const std::string path = context.library.path();
    context.library.unload();
    auto loadCycle = [&] {
        sephost::ModuleLibrary library;
        if (!library.load(path))
            return false;
        lifeCycle(library.main(), facts, buffers.data(), Frames);
        return true;
    };
    for (int i = 0; i < WarmUp; ++i) {
        if (!loadCycle()) {
            findings.fail("the library could not be loaded again after unloading");
            return findings.result();
        }
    }
    const Memory loadBefore = measure();
    for (int i = 0; i < Cycles; ++i)
        loadCycle();
    const Memory loadAfter = measure();
    reportGrowth(std::to_string(Cycles) + " load/unload cycles", loadBefore, loadAfter, findings);
    context.library.load(path);
    findings.note("heap " + std::to_string(growth.after.heap - growth.before.heap) + " B and " +
        std::to_string(loadAfter.heap - loadBefore.heap) + " B over " + std::to_string(Cycles) +
        " instance and load cycles");
    return findings.result();
}

namespace {

// Events of every kind, all due within the block from `from` on.
void queueEvents(sephost::HostInstance& instance, const ModuleFacts& facts, uint32_t from)
{
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t time = from + i * 5;
        for (const int32_t pin : valuePins(facts))
            instance.queuePinUpdate(time, pin, static_cast<int32_t>(i % 3),
                valuesFor(facts.pins[static_cast<size_t>(pin)])[0]);
        for (const int32_t pin : inputStreams(facts))
            instance.queuePinUpdate(time + 1, pin, sep::Streaming, 0);
        instance.queueEvent(
            time + 2, sep::DataEvent, static_cast<int32_t>(i), static_cast<int32_t>(i));
        instance.queueEvent(time + 3, static_cast<int32_t>(1 + i * 7));
    }
    instance.queueEvent(from, sep::DeferredCallEvent);
}

// Opened, one block with nothing due, events queued; every other cycle
// opened a second time and queued again; then closed. With `applied`, a
// block after each batch applies it before the close.
void closeAfterEvents(sephost::MainFunction main, const ModuleFacts& facts, float* buffer,
    int32_t frames, int cycle, bool applied)
{
    sephost::HostInstance instance(main);
    requireDescriptor(instance.created());
    uint32_t now = 100;
    instance.answers().sampleTime = now;
    instance.open();
    instance.setBlockSize(frames);
    for (const PinFacts& pin : facts.pins) {
        if (pin.isStream())
            instance.connectStream(pin.index, buffer + pin.index * frames);
    }
    auto block = [&] {
        instance.answers().sampleTime = now;
        instance.answers().bufferStart = static_cast<intptr_t>(static_cast<int32_t>(now));
        instance.process(0, frames);
        now += static_cast<uint32_t>(frames);
    };
    block();
    for (int batch = 0; batch < 1 + cycle % 2; ++batch) {
        if (batch == 1) {
            instance.answers().sampleTime = now;
            instance.open();
        }
        queueEvents(instance, facts, now);
        if (applied)
            block();
    }
    instance.close();
}

} // namespace

// What a close leaves behind with events queued, over what it leaves once
// they have been applied: a module that leaks every event (the lifetime
// check's concern) leaks alike in both.
CheckResult checkClosePending(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    constexpr int32_t Frames = 64;
    std::vector<float> buffers((facts.pins.size() + 1) * Frames, 120.0f);
    auto cycles = [&](bool applied) {
        return growthOver([&](int cycle) {
            closeAfterEvents(context.library.main(), facts, buffers.data(), Frames, cycle, applied);
        });
    };
    const Growth pending = cycles(false);
    const Growth applied = cycles(true);
    const long long pendingGrowth = pending.after.heap - pending.before.heap;
    const long long appliedGrowth = applied.after.heap - applied.before.heap;
    if (pendingGrowth - appliedGrowth > HeapTolerance)
        findings.fail(std::to_string(Cycles) + " closes with events queued: heap grew by " +
            kib(pendingGrowth) + ", " + kib(pendingGrowth - appliedGrowth) +
            " more than closing after they were applied (tolerance " + kib(HeapTolerance) + ")");
    findings.note("heap " + std::to_string(pendingGrowth) + " B over " + std::to_string(Cycles) +
        " closes with events queued, half of them after a second open; " +
        std::to_string(appliedGrowth) + " B with them applied");
    return findings.result();
}

} // namespace modhost
