// The module's calls to the host, judged one by one. A host serves the
// opcodes 0, 1, 2, 3, 4, 8, 10 and 14, each with the arguments its row fixes:
// a pin's index inside the pin table, zeros where the row has none, a float
// of 0.0 always, and for a status report (opcode 0) a time inside the frames
// of the process call it comes in. A Forwarded pin hands each update's value
// to the host (opcode 2) in the process call that applies it. And the module
// has no thread of its own: every call comes on the host's thread from
// inside one of the host's requests, and no request leaves a thread behind.
#include "checks/Checks.h"

#include "checks/HostCallRules.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "harness/Trace.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include <tlhelp32.h> // after windows.h, whose types it uses
#else
#include <dirent.h>
#endif

namespace modhost {
namespace {

constexpr int32_t Block = 64;
constexpr uint32_t Length = 40 * Block;
constexpr uint32_t StartTime = 5000;
// Pins the host counts past the described ones: their indices are the
// module's to name too.
constexpr int32_t ExtraHostPins = 2;

// The script: every value of every value pin and of every Forwarded pin,
// with every status, the input streams streaming and steady again, data
// events and events of no kind, updates of the counted pins past the
// described ones, blocks of 64, 0, 1 and odd sizes, a sleep and a resume.
class Script {
public:
    Script(Session& session, Findings& findings)
        : session(session)
        , findings(findings)
        , facts(session.facts())
        , tablePins(static_cast<int32_t>(facts.pins.size()) + ExtraHostPins)
        , judge(facts, tablePins, findings)
    {
    }

    void run(uint32_t seed)
    {
        Random random(seed);
        session.fillRamps(seed);
        session.open();
        judgeSince(0);
        std::vector<int32_t> updated = inputPins(facts);
        for (const int32_t pin : forwardedAndCountedPins(facts, tablePins))
            updated.push_back(pin);
        static const int32_t frames[] = {64, 0, 1, 63, 17, 64, 64, 5, 64, 128};
        size_t block = 0;
        for (int round = 0; round < 6; ++round) {
            for (const int32_t pin : updated) {
                const bool stream = static_cast<size_t>(pin) < facts.pins.size() &&
                    facts.pins[static_cast<size_t>(pin)].isStream();
                std::vector<int32_t> values = {0, 1, 3, -1, 0x10002};
                if (static_cast<size_t>(pin) < facts.pins.size() && !stream) {
                    const std::vector<int32_t> listed =
                        valuesFor(facts.pins[static_cast<size_t>(pin)]);
                    values.insert(values.begin(), listed.begin(), listed.end());
                }
                const int32_t status = stream ? (round % 3 == 2 ? 0 : 2) : round % 3;
                queue({session.hostTime() + random.below(3 * Block), sep::PinUpdate, status,
                    stream ? 0 : values[random.below(static_cast<uint32_t>(values.size()))], pin});
            }
            queue({session.hostTime() + random.below(Block), sep::DataEvent, 7, 0x20003, 0});
            queue({session.hostTime() + random.below(Block), 1, 0, 0, 0});
            for (int i = 0; i < 4; ++i)
                process(frames[block++ % (sizeof frames / sizeof frames[0])]);
            if (round == 3) {
                session.skip(Block);
                const size_t before = session.calls().size();
                session.resume();
                judgeSince(before);
            }
        }
        // A quiet end: the inputs steady, for the module to ask to sleep.
        for (const int32_t pin : inputPins(facts)) {
            const PinFacts& input = facts.pins[static_cast<size_t>(pin)];
            queue({session.hostTime(), sep::PinUpdate, sep::Steady,
                input.isStream() ? 0 : valuesFor(input).front(), pin});
        }
        while (session.position() + Block <= Length)
            process(Block);
    }

    uint32_t judged() const { return judge.judged(); }

private:
    void queue(const ScriptEvent& event)
    {
        HostCallJudge::enqueue(pending, event, session.hostTime());
        const size_t before = session.calls().size();
        session.queue(event);
        judgeSince(before);
    }

    void process(int32_t frames)
    {
        if (session.position() + static_cast<uint32_t>(frames) > Length)
            return;
        const std::vector<ScriptEvent> applied =
            HostCallJudge::applied(pending, session.hostTime(), frames);
        const size_t before = session.calls().size();
        session.process(frames);
        judgeSince(before);
        judge.judgeForwards(session.calls(), before, applied, session.hostTime());
    }

    void judgeSince(size_t first)
    {
        const std::vector<StampedCall>& made = session.calls();
        for (size_t i = first; i < made.size(); ++i)
            judge.judge(made[i]);
    }

    Session& session;
    Findings& findings;
    const ModuleFacts& facts;
    const int32_t tablePins;
    HostCallJudge judge;
    std::vector<ScriptEvent> pending;
};

} // namespace

CheckResult checkHostCalls(CheckContext& context)
{
    Findings findings;
    SessionSettings settings;
    settings.length = Length;
    settings.blockSize = 2 * Block;
    settings.startTime = StartTime;
    settings.hostPins = static_cast<int32_t>(context.facts->pins.size()) + ExtraHostPins;
    Session session(context.library.main(), settings);
    requireDescriptor(session.created());
    Script script(session, findings);
    script.run(context.seed);
    session.close();
    findings.note(std::to_string(script.judged()) +
        " host calls over a session of every kind of update, block sizes 0 to 128 and a resume: "
        "served opcodes, arguments in range, status times inside their block");
    return findings.result();
}

namespace {

// The threads of this process now.
size_t threadCount()
{
#if defined(_WIN32)
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    size_t count = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self)
            ++count;
    }
    CloseHandle(snapshot);
    return count;
#else
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
#endif
}

} // namespace

CheckResult checkThreads(CheckContext& context)
{
    Findings findings;
    SessionSettings settings;
    settings.length = 16 * Block;
    settings.blockSize = Block;
    const std::thread::id host = std::this_thread::get_id();
    const char* running = nullptr; // the request running now, or none
    uint32_t calls = 0;
    uint32_t requests = 0;
    const size_t baseline = threadCount();
    Session session(context.library.main(), settings);
    requireDescriptor(session.created());
    // Calls the host could not place: from another thread, or between
    // requests (a call that names another descriptor is the descriptor
    // check's).
    auto unplaced = [&] {
        return sephost::HostInstance::strayCalls() -
            static_cast<uint32_t>(session.host().misnamedCalls().size());
    };
    uint32_t unplacedBefore = unplaced();
    session.onCall = [&](const StampedCall& stamped) {
        ++calls;
        if (std::this_thread::get_id() != host)
            findings.fail(describeHostCall(stamped.call, &session.facts()) +
                " came on a thread other than the host's, which made the request (" +
                (running != nullptr ? running : "none") + ")");
        else if (running == nullptr)
            findings.fail(describeHostCall(stamped.call, &session.facts()) +
                " came between the host's requests, not inside one");
    };
    const ModuleFacts& facts = session.facts();
    auto request = [&](const char* name, const std::function<void()>& make) {
        running = name;
        make();
        running = nullptr;
        ++requests;
        const uint32_t late = unplaced() - unplacedBefore;
        unplacedBefore += late;
        if (late > 0)
            findings.fail(std::to_string(late) + " host call(s) came up to the end of " + name +
                " from another thread, or between the host's requests, not inside one");
        const size_t now = threadCount();
        if (now > baseline)
            findings.fail(std::string(name) + " returned with " + std::to_string(now - baseline) +
                " thread(s) of the module's own running: a module has no thread of its own");
    };
    auto block = [&] { request("process", [&] { session.process(Block); }); };
    session.fillRamps(context.seed);
    request("open", [&] { session.open(); });
    for (const int32_t pin : valuePins(facts))
        request("queue an event", [&] {
            session.queue({session.hostTime() + 9, sep::PinUpdate, sep::OneShot,
                valuesFor(facts.pins[static_cast<size_t>(pin)]).back(), pin});
        });
    for (const int32_t pin : inputStreams(facts))
        request("queue an event", [&] {
            session.queue({session.hostTime() + 20, sep::PinUpdate, sep::Streaming, 0, pin});
        });
    block();
    block();
    for (const int32_t pin : inputStreams(facts))
        request("queue an event", [&] {
            session.queue({session.hostTime() + 3, sep::PinUpdate, sep::Steady, 0, pin});
        });
    for (int i = 0; i < 4; ++i)
        block();
    session.skip(2 * Block);
    request("resume", [&] { session.resume(); });
    block();
    // A call that comes late, from a thread left behind, comes now.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    request("close", [&] { session.close(); });
    findings.note(std::to_string(requests) + " requests and " + std::to_string(calls) +
        " host calls, each on the host's thread inside a request; no thread left running");
    return findings.result();
}

} // namespace modhost
