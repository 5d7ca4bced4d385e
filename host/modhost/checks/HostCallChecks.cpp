// The module's calls to the host, judged one by one. A host serves the
// opcodes 0, 1, 2, 3, 4, 8, 10 and 14, each with the arguments its row fixes:
// a pin's index inside the pin table, zeros where the row has none, a float
// of 0.0 always, and for a status report (opcode 0) a time inside the frames
// of the process call it comes in. A Forwarded pin hands each update's value
// to the host (opcode 2) in the process call that applies it. And the module
// has no thread of its own: every call comes on the host's thread from
// inside one of the host's requests, and no request leaves a thread behind.
#include "checks/Checks.h"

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

struct Forward {
    int32_t pin;
    int32_t value;
};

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
    {
    }

    void run(uint32_t seed)
    {
        Random random(seed);
        session.fillRamps(seed);
        session.open();
        judgeSince(0);
        std::vector<int32_t> updated = inputPins(facts);
        for (const PinFacts& pin : facts.pins) {
            if (pin.isInput() && static_cast<uint32_t>(pin.dataType) == sep::Forwarded)
                updated.push_back(pin.index);
        }
        for (int32_t extra = static_cast<int32_t>(facts.pins.size()); extra < tablePins; ++extra)
            updated.push_back(extra);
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

    uint32_t judged() const { return calls; }

private:
    void queue(const ScriptEvent& event)
    {
        pending.push_back(event);
        const size_t before = session.calls().size();
        session.queue(event);
        judgeSince(before);
    }

    void process(int32_t frames)
    {
        if (session.position() + static_cast<uint32_t>(frames) > Length)
            return;
        // What the call applies, in order: every event due before its end,
        // every one with 0 frames.
        const uint32_t end = session.hostTime() + static_cast<uint32_t>(frames);
        std::vector<ScriptEvent> due;
        std::vector<ScriptEvent> left;
        for (const ScriptEvent& event : pending) {
            if (frames == 0 || sep::clockDistance(end, event.timeStamp) < 0)
                due.push_back(event);
            else
                left.push_back(event);
        }
        std::stable_sort(due.begin(), due.end(), [&](const ScriptEvent& a, const ScriptEvent& b) {
            return sep::clockDistance(session.hostTime(), a.timeStamp) <
                sep::clockDistance(session.hostTime(), b.timeStamp);
        });
        pending.swap(left);
        std::vector<Forward> expected;
        for (const ScriptEvent& event : due) {
            if (event.kind == sep::PinUpdate && describedForwarded(facts, event.param3))
                expected.push_back({event.param3, event.param2});
        }
        const size_t before = session.calls().size();
        session.process(frames);
        judgeSince(before);
        judgeForwards(before, expected);
    }

    void judgeSince(size_t first)
    {
        const std::vector<StampedCall>& made = session.calls();
        for (size_t i = first; i < made.size(); ++i) {
            ++calls;
            judgeCall(made[i]);
        }
    }

    void fail(const StampedCall& stamped, const std::string& why)
    {
        findings.fail(std::string("in ") + stamped.request + ", " +
            describeHostCall(stamped.call, &facts) + ": " + why);
    }

    void judgeCall(const StampedCall& stamped)
    {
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
                    "pin index " + std::to_string(call.index) +
                        " lies outside the pin table (0 to " + std::to_string(tablePins - 1) + ")");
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
        if (call.opcode == sep::HostReportStatus && stamped.inProcess) {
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

    // Each update of a Forwarded pin applied in the call, in order, handed on
    // once with its value.
    void judgeForwards(size_t first, const std::vector<Forward>& expected)
    {
        std::vector<Forward> made;
        for (size_t i = first; i < session.calls().size(); ++i) {
            const sephost::HostCall& call = session.calls()[i].call;
            if (call.opcode == sep::HostForwardValue && described(facts, call.index))
                made.push_back({call.index, call.value});
        }
        const size_t common = std::min(made.size(), expected.size());
        for (size_t i = 0; i < common; ++i) {
            if (made[i].pin != expected[i].pin || made[i].value != expected[i].value) {
                findings.fail("process of samples " + std::to_string(session.hostTime()) +
                    ": forwarded value " + std::to_string(i + 1) + " is pin " +
                    std::to_string(made[i].pin) + " value " + std::to_string(made[i].value) +
                    ", though the update applied was pin " + std::to_string(expected[i].pin) +
                    " value " + std::to_string(expected[i].value));
                return;
            }
        }
        if (made.size() != expected.size())
            findings.fail("a process call up to sample " + std::to_string(session.hostTime()) +
                " applied " + std::to_string(expected.size()) +
                " update(s) of Forwarded pins and handed on " + std::to_string(made.size()) +
                " value(s) with opcode 2: each update is handed on once");
    }

    Session& session;
    Findings& findings;
    const ModuleFacts& facts;
    const int32_t tablePins;
    std::vector<ScriptEvent> pending;
    uint32_t calls = 0;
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
