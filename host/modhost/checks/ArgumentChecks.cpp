// What a module must not read into the host's requests: the arguments an
// opcode does not use may hold anything, and the host's pin count may be
// any number; neither may change what the described pins do.
#include "checks/Checks.h"

#include "harness/Comparison.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "sandbox/GuardMemory.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace modhost {
namespace {

constexpr int32_t Block = 64;

// ---- unused-arguments ----

enum Argument : uint32_t { Index = 1, Value = 2, Pointer = 4, Number = 8 };

// The arguments each dispatcher opcode does not use.
constexpr uint32_t unusedArguments[] = {
    Index | Value | Pointer | Number, // open
    Index | Value | Pointer | Number, // close
    Index | Value | Pointer, // set sample rate: the float
    Index | Pointer | Number, // set block size: the value
    Index | Value | Number, // opcode 4: the pointer
    Index | Value | Number, // opcode 5: the pointer
    Value | Number, // describe pin: index and record
    Index | Value | Number, // queue event: the record
    Index | Value | Pointer | Number, // resume
    Index | Value | Number, // describe module: the record
    Index | Value | Pointer | Number, // idle
};
constexpr int32_t Opcodes = sizeof unusedArguments / sizeof unusedArguments[0];
static_assert(Opcodes == sep::DispatchLastOpcode + 1, "one entry per dispatcher opcode");

struct Garbage {
    int32_t index;
    int32_t value;
    uint32_t numberBits;
};

float fromBits(uint32_t bits)
{
    float number = 0.0f;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

// Seeded noise; numbers a host might well leave there; every bit set.
std::vector<Garbage> garbageFor(uint32_t seed)
{
    Random random(seed);
    const Garbage noise{static_cast<int32_t>(random.next() << 16 ^ random.next()),
        static_cast<int32_t>(random.next() << 16 ^ random.next()),
        random.next() << 16 ^ random.next()};
    uint32_t plausibleBits = 0;
    const float plausible = 4096.0f;
    std::memcpy(&plausibleBits, &plausible, sizeof plausibleBits);
    return {noise, {2, 4096, plausibleBits}, {-1, -1, 0xFFFFFFFFu}};
}

// How one run makes its requests: zeros in the unused arguments, or the
// garbage for one opcode.
struct Requests {
    int32_t target = -1;
    Garbage garbage{};
    intptr_t pointer = 0; // into a guard page: any use of it faults
};

// What the host saw of one run, answers and records included.
struct ArgumentRun {
    std::vector<int32_t> answers;
    std::vector<unsigned char> records; // the describe and opcode 4/5 records after each request
    Observed seen;
};

int32_t request(Session& session, const Requests& requests, int32_t opcode, int32_t index,
    int32_t value, intptr_t pointer, float number)
{
    if (opcode == requests.target) {
        const uint32_t unused = unusedArguments[opcode];
        if (unused & Index)
            index = requests.garbage.index;
        if (unused & Value)
            value = requests.garbage.value;
        if (unused & Pointer)
            pointer = requests.pointer;
        if (unused & Number)
            number = fromBits(requests.garbage.numberBits);
    }
    return session.host().dispatch(opcode, index, value, pointer, number);
}

// A record the module may write, pre-filled, kept after the request. A pin's
// variable near the descriptor lies inside the instance, so its address is
// kept as a distance from the descriptor's: instances of two runs need not
// share an address. One further away (a static variable, or null for a pin
// without a variable) is kept as it is.
template <class Record>
void askWithRecord(
    Session& session, const Requests& requests, ArgumentRun& run, int32_t opcode, int32_t index)
{
    unsigned char record[sizeof(Record) + 16];
    std::memset(record, 0x5A, sizeof record);
    const uintptr_t descriptor = reinterpret_cast<uintptr_t>(session.host().descriptor());
    run.answers.push_back(
        request(session, requests, opcode, index, 0, reinterpret_cast<intptr_t>(record), 0.0f));
    if (opcode == sep::DispatchDescribePin && run.answers.back() != 0) {
        uintptr_t variable = 0;
        std::memcpy(
            &variable, record + offsetof(sep::PinDescription, variableAddress), sizeof variable);
        constexpr uintptr_t InstanceReach = 1 << 20;
        if (variable - descriptor < InstanceReach || descriptor - variable < InstanceReach)
            variable -= descriptor;
        std::memcpy(
            record + offsetof(sep::PinDescription, variableAddress), &variable, sizeof variable);
    }
    run.records.insert(run.records.end(), record, record + sizeof record);
}

void queueThrough(Session& session, const Requests& requests, const ScriptEvent& event)
{
    sep::EventRecord record = event;
    request(session, requests, sep::DispatchQueueEvent, 0, 0, reinterpret_cast<intptr_t>(&record),
        0.0f);
}

void queueRound(Session& session, const Requests& requests, uint32_t from, uint32_t round)
{
    const ModuleFacts& facts = session.facts();
    for (const int32_t pin : valuePins(facts)) {
        const std::vector<int32_t> values = valuesFor(facts.pins[static_cast<size_t>(pin)]);
        queueThrough(session, requests,
            {from + 3 + round, sep::PinUpdate, sep::OneShot, values[round % values.size()], pin});
    }
    for (const int32_t pin : inputStreams(facts))
        queueThrough(session, requests,
            {from + 20, sep::PinUpdate, static_cast<int32_t>(round % 3), 0, pin});
    queueThrough(session, requests, {from + Block + 9, sep::DataEvent, 7, 8, 0});
}

constexpr uint32_t ArgumentLength = 8 * Block + 40;

ArgumentRun runWith(CheckContext& context, const Requests& requests)
{
    SessionSettings settings;
    settings.length = ArgumentLength;
    settings.blockSize = Block;
    settings.startTime = 500;
    Session session(context.library.main(), settings);
    requireDescriptor(session.created());
    ArgumentRun run;
    const ModuleFacts& facts = session.facts();
    session.fillRamps(context.seed);
    const int32_t pins = static_cast<int32_t>(facts.pins.size());

    askWithRecord<sep::ModuleInfo>(session, requests, run, sep::DispatchDescribeModule, 0);
    for (int32_t index = -1; index <= pins; ++index)
        askWithRecord<sep::PinDescription>(session, requests, run, sep::DispatchDescribePin, index);
    session.host().answers().sampleTime = session.hostTime();
    run.answers.push_back(request(session, requests, sep::DispatchOpen, 0, 0, 0, 0.0f));
    run.answers.push_back(
        request(session, requests, sep::DispatchSetSampleRate, 0, 0, 0, 48000.0f));
    run.answers.push_back(request(session, requests, sep::DispatchSetBlockSize, 0, Block, 0, 0.0f));
    for (const PinFacts& pin : facts.pins) {
        if (pin.isStream())
            session.host().connectStream(pin.index, session.stream(pin.index));
    }
    askWithRecord<sep::PinDescription>(session, requests, run, sep::DispatchOpcode4, 0);
    askWithRecord<sep::PinDescription>(session, requests, run, sep::DispatchOpcode5, 0);
    run.answers.push_back(request(session, requests, sep::DispatchIsIdle, 0, 0, 0, 0.0f));
    queueRound(session, requests, session.hostTime(), 0);
    run.answers.push_back(request(session, requests, sep::DispatchIsIdle, 0, 0, 0, 0.0f));
    for (int block = 0; block < 4; ++block)
        session.process(Block);
    session.skip(40);
    session.host().answers().sampleTime = session.hostTime();
    queueRound(session, requests, session.hostTime() - 30, 1); // partly passed at the resume
    run.answers.push_back(request(session, requests, sep::DispatchResume, 0, 0, 0, 0.0f));
    for (int block = 0; block < 4; ++block)
        session.process(Block);
    run.answers.push_back(request(session, requests, sep::DispatchIsIdle, 0, 0, 0, 0.0f));
    run.seen.outputs = session.outputCopies();
    run.answers.push_back(request(session, requests, sep::DispatchClose, 0, 0, 0, 0.0f));
    run.seen.calls = session.calls();
    return run;
}

std::string garbageText(const Garbage& garbage, uint32_t unused)
{
    std::vector<std::string> parts;
    if (unused & Index)
        parts.push_back("index " + std::to_string(garbage.index));
    if (unused & Value)
        parts.push_back("value " + std::to_string(garbage.value));
    if (unused & Pointer)
        parts.push_back("a pointer into a guard page");
    if (unused & Number) {
        char text[48];
        std::snprintf(
            text, sizeof text, "float %.9g", static_cast<double>(fromBits(garbage.numberBits)));
        parts.push_back(text);
    }
    std::string described;
    for (const std::string& part : parts)
        described += (described.empty() ? " " : ", ") + part;
    return described;
}

} // namespace

CheckResult checkUnusedArguments(CheckContext& context)
{
    Findings findings;
    Requests zeros;
    const ArgumentRun reference = runWith(context, zeros);
    const ModuleFacts& facts = *context.facts;
    const std::vector<Garbage> garbage = garbageFor(context.seed);
    uint32_t runs = 0;
    for (int32_t opcode = 0; opcode < Opcodes; ++opcode) {
        const GuardedBytes guard(0, GuardSide::AgainstEnd,
            "unused pointer argument of opcode " + std::to_string(opcode) + " (a guard page)");
        for (const Garbage& junk : garbage) {
            Requests requests;
            requests.target = opcode;
            requests.garbage = junk;
            requests.pointer = reinterpret_cast<intptr_t>(guard.data());
            const ArgumentRun run = runWith(context, requests);
            ++runs;
            const std::string how = "opcode " + std::to_string(opcode) + " with" +
                garbageText(junk, unusedArguments[opcode]) + " in the arguments it does not use";
            Findings own;
            for (size_t i = 0; i < run.answers.size() && i < reference.answers.size(); ++i) {
                if (run.answers[i] != reference.answers[i]) {
                    own.fail(how + ": request " + std::to_string(i + 1) + " answered " +
                        std::to_string(run.answers[i]) + ", with zeros there " +
                        std::to_string(reference.answers[i]));
                    break;
                }
            }
            if (run.records != reference.records)
                own.fail(how +
                    ": a description or opcode 4/5 record differs from the one with zeros there");
            compareObserved(how, "than with zeros there", run.seen, reference.seen, facts,
                /*sameBlocks=*/true, own);
            if (own.failed()) {
                findings.fail(own.result().message);
                break; // one finding per opcode
            }
        }
    }
    findings.note(std::to_string(runs) + " sessions, every opcode with " +
        std::to_string(garbage.size()) + " kinds of garbage in its unused arguments");
    return findings.result();
}

// ---- host-pin-counts ----

namespace {

constexpr uint32_t CountLength = 10 * Block;
constexpr uint32_t ComparedFrames = 8 * Block; // then the pins past the described ones

struct CountRun {
    Observed seen; // the compared frames
};

CountRun runWithCount(CheckContext& context, int32_t hostPins)
{
    SessionSettings settings;
    settings.length = CountLength;
    settings.blockSize = Block;
    settings.hostPins = hostPins;
    Session session(context.library.main(), settings);
    startSession(session, context);
    CountRun run;
    const ModuleFacts& facts = session.facts();
    // Every value of every described input pin, and each stream's statuses.
    Random random(context.seed);
    for (const int32_t pin : valuePins(facts)) {
        for (const int32_t value : valuesFor(facts.pins[static_cast<size_t>(pin)]))
            session.queue({random.below(ComparedFrames), sep::PinUpdate, sep::OneShot, value, pin});
    }
    for (const int32_t pin : inputStreams(facts)) {
        for (int32_t status = 0; status < 3; ++status)
            session.queue({random.below(ComparedFrames), sep::PinUpdate, status, 0, pin});
    }
    while (session.position() < ComparedFrames)
        session.process(Block);
    for (const int32_t pin : outputStreams(facts)) {
        const std::vector<float> all = session.streamCopy(pin);
        run.seen.outputs.emplace_back(all.begin(), all.begin() + ComparedFrames);
    }
    run.seen.calls = session.calls();
    // The pins the host counts past the described ones: updating them must
    // not break anything.
    const int32_t described = static_cast<int32_t>(facts.pins.size());
    const int32_t last = hostPins > described ? hostPins - 1 : described;
    const int32_t extra[] = {described, described + 1, last};
    for (const int32_t pin : extra) {
        if (pin >= described && pin < hostPins)
            session.queue({session.hostTime() + 5, sep::PinUpdate, sep::OneShot, 1, pin});
    }
    while (session.position() < CountLength)
        session.process(Block);
    return run;
}

} // namespace

CheckResult checkHostPinCounts(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    const int32_t described = static_cast<int32_t>(facts.pins.size());
    const CountRun reference = runWithCount(context, described);
    std::vector<int32_t> counts = {described + 3, 0, 1, -1, std::numeric_limits<int32_t>::min(),
        100000, std::numeric_limits<int32_t>::max()};
    if (described > 2)
        counts.push_back(described - 1);
    for (const int32_t count : counts) {
        const CountRun run = runWithCount(context, count);
        compareObserved("host pin count " + std::to_string(count), "than with the described count",
            run.seen, reference.seen, facts, /*sameBlocks=*/true, findings);
    }
    findings.note("pin counts " + std::to_string(described) + " (described) against " +
        std::to_string(counts.size()) +
        " others, every described input pin updated with each value");
    return findings.result();
}

} // namespace modhost
