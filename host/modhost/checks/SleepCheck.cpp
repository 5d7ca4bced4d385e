// Sleep transparency. Once a module asks to sleep, a host may stop calling it
// and resume it later; from then on the module must behave exactly as if it
// had been kept processing. It must not ask to sleep while events wait in its
// queue, and opcode 10 must tell the host whether any do.
#include "checks/Checks.h"

#include "session/Session.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <cstdlib>

namespace modhost {
namespace {

constexpr int32_t Block = 64;
constexpr uint32_t MaximumBlocksBeforeSleep = 32;
constexpr uint32_t GapBlocks = 5; // how long the host leaves the module asleep
constexpr uint32_t AfterBlocks = 10; // compared after the wake-up
constexpr uint32_t Length = (MaximumBlocksBeforeSleep + GapBlocks + AfterBlocks + 2) * Block;

struct Run {
    std::unique_ptr<Session> session;
    uint32_t firstSleepBlock = 0; // index of the block whose call asked first
    bool slept = false;
};

bool sleepRequestIn(const Session& session, size_t callsBefore)
{
    for (size_t i = callsBefore; i < session.calls().size(); ++i) {
        if (session.calls()[i].inProcess && session.calls()[i].call.opcode == sep::HostSleepRequest)
            return true;
    }
    return false;
}

// One block, then the checks that hold after every block: no sleep request
// while the host has events queued, and opcode 10 agreeing with the queue.
void processChecked(Session& session, const std::string& run, Findings& findings)
{
    const size_t before = session.calls().size();
    const uint32_t start = session.hostTime();
    session.process(Block);
    const size_t pending = session.pending();
    if (pending > 0 && sleepRequestIn(session, before))
        findings.fail(run + ": sleep request in the block at sample " + std::to_string(start) +
            " with " + std::to_string(pending) + " event(s) still queued");
    const bool idle = session.host().idle();
    if (idle != (pending == 0))
        findings.fail(run + ": opcode 10 answered " + std::string(idle ? "1" : "0") +
            " after the block at sample " + std::to_string(start) + " with " +
            std::to_string(pending) + " event(s) queued");
}

// A quiet input change, then blocks until the module asks to sleep.
Run startRun(CheckContext& context, const std::string& name, Findings& findings)
{
    Run run;
    SessionSettings settings;
    settings.length = Length;
    settings.blockSize = Block;
    settings.startTime = 1000;
    run.session = std::make_unique<Session>(context.library.main(), settings);
    Session& session = *run.session;
    if (!session.created())
        return run;
    const ModuleFacts& facts = session.facts();
    for (const int32_t pin : inputStreams(facts)) {
        float value = 120.0f;
        const PinFacts& stream = facts.pins[static_cast<size_t>(pin)];
        if (stream.hasDefault)
            value = std::strtof(stream.defaultText.c_str(), nullptr);
        session.fillInput(pin, std::vector<float>(Length, value));
    }
    session.open();
    const std::vector<int32_t> values = valuePins(facts);
    const std::vector<int32_t> streams = inputStreams(facts);
    if (!values.empty())
        session.queue({session.hostTime() + 10, sep::PinUpdate, sep::OneShot,
            valuesFor(facts.pins[static_cast<size_t>(values[0])]).front(), values[0]});
    else if (!streams.empty())
        session.queue({session.hostTime() + 10, sep::PinUpdate, sep::Steady, 0, streams[0]});
    for (uint32_t block = 0; block < MaximumBlocksBeforeSleep; ++block) {
        const size_t before = session.calls().size();
        processChecked(session, name, findings);
        if (sleepRequestIn(session, before)) {
            run.slept = true;
            run.firstSleepBlock = block;
            return run;
        }
    }
    return run;
}

// What the host sees from the wake-up on: every output frame and every call
// inside a process call, with the block it came in.
Observed seenFrom(const Session& session, uint32_t firstFrame, uint32_t wakeTime)
{
    Observed seen;
    for (const int32_t pin : outputStreams(session.facts())) {
        const std::vector<float> all = session.streamCopy(pin);
        seen.outputs.emplace_back(
            all.begin() + firstFrame, all.begin() + firstFrame + AfterBlocks * Block);
    }
    for (const StampedCall& call : session.calls()) {
        if (call.inProcess && sep::clockDistance(wakeTime, call.blockStart) >= 0)
            seen.calls.push_back(call);
    }
    return seen;
}

// After the first sleep request: the host either keeps processing or leaves
// the module asleep for a while and resumes it; then the same events for
// both, an input change inside the next block and a later event that must
// hold back every sleep request until it is applied. Answers what the host
// saw from the wake-up on.
Observed wakeAndWatch(
    Session& session, bool keepProcessing, const std::string& name, Findings& findings)
{
    const uint32_t gap = GapBlocks * Block + 17; // not a whole block: the runs meet mid-grid
    if (keepProcessing) {
        for (uint32_t block = 0; block < GapBlocks; ++block)
            processChecked(session, name, findings);
        session.process(17);
    } else {
        session.skip(gap);
    }
    const uint32_t wake = session.hostTime();
    const uint32_t wakeFrame = session.position();
    const ModuleFacts& facts = session.facts();
    const std::vector<int32_t> values = valuePins(facts);
    const int32_t pin = !values.empty() ? values[0] : inputStreams(facts)[0];
    const int32_t value =
        !values.empty() ? valuesFor(facts.pins[static_cast<size_t>(pin)]).back() : 0;
    session.queue({wake + 3, sep::PinUpdate, sep::OneShot, value, pin});
    session.queue({wake + 3 * Block + 5, sep::DataEvent, 1, 2, 0});
    if (!keepProcessing)
        session.resume();
    if (session.host().idle())
        findings.fail(name + ": opcode 10 answered 1 with 2 events queued");
    for (uint32_t block = 0; block < AfterBlocks; ++block)
        processChecked(session, name, findings);
    return seenFrom(session, wakeFrame, wake);
}

} // namespace

// The two runs go one after the other, each with an instance of its own, so
// that only sleeping tells them apart.
CheckResult checkSleep(CheckContext& context)
{
    Findings findings;
    Run kept = startRun(context, "kept processing", findings);
    if (!kept.session || !kept.session->created())
        return {Verdict::Failed, "main returned no descriptor"};
    const ModuleFacts facts = kept.session->facts();
    if (valuePins(facts).empty() && inputStreams(facts).empty())
        return skipped("the module has no input pin to make it quiet");
    if (!kept.slept)
        return skipped("the module did not ask to sleep within " +
            std::to_string(MaximumBlocksBeforeSleep) + " blocks after a quiet input change");
    const Observed keptSeen = wakeAndWatch(*kept.session, true, "kept processing", findings);
    kept.session->close();

    Run stopped = startRun(context, "stopped and resumed", findings);
    if (!stopped.slept || stopped.firstSleepBlock != kept.firstSleepBlock) {
        findings.fail("two identical sessions asked to sleep first in different blocks");
        return findings.result();
    }
    const Observed stoppedSeen =
        wakeAndWatch(*stopped.session, false, "stopped and resumed", findings);
    compareObserved("after waking, stopped and resumed", "kept processing", stoppedSeen, keptSeen,
        facts,
        /*sameBlocks=*/true, findings);
    findings.note("asked to sleep in block " + std::to_string(kept.firstSleepBlock) + "; " +
        std::to_string(GapBlocks * Block + 17) + " frames asleep, then " +
        std::to_string(AfterBlocks) + " blocks compared");
    return findings.result();
}

} // namespace modhost
