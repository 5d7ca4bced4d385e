// The descriptor as main hands it over, and the answers that must not depend
// on anything: unknown opcodes, the pin descriptions, the module description.
#include "checks/Checks.h"

#include "harness/ModuleFacts.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Ramp.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "harness/Trace.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace modhost {
namespace {

constexpr size_t DescriptorBytes = sizeof(sep::ModuleDescriptor);

std::string hexByte(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// Every byte the host may rely on: the magic, the 1 at offset 40, the three
// addresses not null, every other byte zero.
void inspectDescriptor(
    const sep::ModuleDescriptor* descriptor, const std::string& which, Findings& findings)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(descriptor);
    static const unsigned char magic[4] = {0x7B, 0x50, 0x45, 0x53};
    for (size_t i = 0; i < 4; ++i) {
        if (bytes[i] != magic[i])
            findings.fail(which + ": magic byte " + std::to_string(i) + " is " + hexByte(bytes[i]) +
                ", not " + hexByte(magic[i]));
    }
    if (descriptor->dispatchEntry == nullptr)
        findings.fail(which + ": dispatch entry (offset 4) is null");
    if (descriptor->instance == nullptr)
        findings.fail(which + ": instance (offset 32) is null");
    if (descriptor->reservedOne != 1)
        findings.fail(
            which + ": offset 40 holds " + std::to_string(descriptor->reservedOne) + ", not 1");
    if (descriptor->processEntry == nullptr)
        findings.fail(which + ": process entry (offset 44) is null");
    for (size_t offset = 8; offset < DescriptorBytes; ++offset) {
        const bool fixed = (offset >= 32 && offset < 36) || (offset >= 40 && offset < 48);
        if (!fixed && bytes[offset] != 0)
            findings.fail(which + ": byte " + std::to_string(offset) + " is " +
                hexByte(bytes[offset]) + ", not 00");
    }
}

// A request sequence that reaches every host call a module makes: open,
// updates of every input pin (streams going Streaming and back), data
// events, processing until the module goes quiet, a resume, close.
constexpr int DriveSteps = 8;
constexpr int32_t DriveBlock = 64;

void drive(Session& session, int step)
{
    const ModuleFacts& facts = session.facts();
    const uint32_t now = session.hostTime();
    switch (step) {
    case 0:
        session.open();
        return;
    case 1:
        for (const int32_t pin : valuePins(facts))
            session.queue({now + 10, sep::PinUpdate, sep::OneShot,
                valuesFor(facts.pins[static_cast<size_t>(pin)]).back(), pin});
        for (const int32_t pin : inputStreams(facts))
            session.queue({now + 20, sep::PinUpdate, sep::Streaming, 0, pin});
        break;
    case 2:
        for (const int32_t pin : inputStreams(facts))
            session.queue({now + 5, sep::PinUpdate, sep::Steady, 0, pin});
        session.queue({now + 7, sep::DataEvent, 1, 2, 0});
        session.queue({now + 9, 1, 0, 0, 0});
        break;
    case 5:
        session.skip(static_cast<uint32_t>(DriveBlock));
        session.resume();
        break;
    case DriveSteps - 1:
        session.close();
        return;
    default:
        break;
    }
    session.process(DriveBlock);
}

// What a module passed as the first argument of a host call, in words.
std::string namedAs(
    const void* named, const void* descriptor, const void* instance, const void* otherDescriptor)
{
    if (named == nullptr)
        return "null";
    if (named == instance)
        return "the module's own address (the descriptor's instance field)";
    if (named == otherDescriptor)
        return "the other instance's descriptor";
    const long long distance = static_cast<long long>(reinterpret_cast<intptr_t>(named)) -
        static_cast<long long>(reinterpret_cast<intptr_t>(descriptor));
    return "an address " + std::to_string(distance) + " bytes from its descriptor";
}

} // namespace

CheckResult checkDescriptor(CheckContext& context)
{
    Findings findings;
    SessionSettings settings;
    settings.length = static_cast<uint32_t>(DriveSteps * DriveBlock);
    Session first(context.library.main(), settings);
    settings.startTime = 7000;
    Session second(context.library.main(), settings);
    sephost::HostInstance withoutCallback(context.library.main(), /*withCallback=*/false);
    requireDescriptor(first.created() && second.created());
    Session* const sessions[2] = {&first, &second};
    const char* const names[2] = {"first instance", "second instance"};
    inspectDescriptor(first.host().descriptor(), names[0], findings);
    inspectDescriptor(second.host().descriptor(), names[1], findings);
    if (!withoutCallback.created())
        findings.fail("main with a null callback returned no descriptor");
    else
        inspectDescriptor(withoutCallback.descriptor(), "instance without callback", findings);
    if (first.host().descriptor() == second.host().descriptor())
        findings.fail("two calls of main returned the same descriptor");
    if (first.host().descriptor()->instance == second.host().descriptor()->instance)
        findings.fail("two instances carry the same instance address");
    for (int i = 0; i < 2; ++i) {
        const std::vector<sephost::HostCall>& made = sessions[i]->host().callsDuringMain();
        if (!made.empty())
            findings.fail(std::string(names[i]) + ": main called the host " +
                std::to_string(made.size()) +
                " time(s), first: " + describeHostCall(made.front(), &sessions[i]->facts()));
    }

    // The addresses are kept: a closed instance's descriptor is gone.
    const void* descriptors[2] = {first.host().descriptor(), second.host().descriptor()};
    const void* instances[2] = {
        first.host().descriptor()->instance, second.host().descriptor()->instance};
    unsigned char before[DescriptorBytes];
    std::memcpy(before, descriptors[0], DescriptorBytes);
    for (const int32_t pin : inputStreams(first.facts())) {
        const PinFacts& stream = first.facts().pins[static_cast<size_t>(pin)];
        first.fillInput(pin, rampFor(stream, settings.length, context.seed));
        second.fillInput(pin, rampFor(stream, settings.length, context.seed + 1));
    }
    // In turn, step by step; the first is closed before the second's last
    // step and checked just before.
    for (int step = 0; step < DriveSteps; ++step) {
        if (step == DriveSteps - 1) {
            // Nothing writes the descriptor after construction, whatever
            // the host asks.
            sep::ModuleInfo info{};
            first.host().describeModule(info);
            for (size_t i = 0; i < DescriptorBytes; ++i) {
                const unsigned now = static_cast<const unsigned char*>(descriptors[0])[i];
                if (now != before[i])
                    findings.fail("descriptor byte " + std::to_string(i) + " changed from " +
                        hexByte(before[i]) + " to " + hexByte(now) +
                        " after open, events and processing");
            }
        }
        drive(first, step);
        drive(second, step);
    }
    // Every call of either instance, from open to close, named it by its
    // descriptor's address.
    for (int i = 0; i < 2; ++i) {
        const auto& misnamed = sessions[i]->host().misnamedCalls();
        if (misnamed.empty())
            continue;
        const auto& call = misnamed.front();
        findings.fail(std::string(names[i]) + ": " + std::to_string(misnamed.size()) +
            " host call(s) named the instance by another address than its descriptor's, first: " +
            describeHostCall(call.call, &sessions[i]->facts()) + " named " +
            namedAs(call.named, descriptors[i], instances[i], descriptors[1 - i]));
    }
    findings.note("3 instances, 108 bytes each; two driven in turn from main to close, every host "
                  "call's first argument their descriptor");
    return findings.result();
}

namespace {

// A record inside a larger filled area: what a call wrote, and whether it
// wrote outside the record.
struct Canvas {
    unsigned char bytes[96];
    static constexpr size_t Offset = 32;
    explicit Canvas(unsigned char fill) { std::memset(bytes, fill, sizeof bytes); }
    void* record() { return bytes + Offset; }
    bool untouchedOutside(size_t recordSize, unsigned char fill) const
    {
        for (size_t i = 0; i < sizeof bytes; ++i) {
            if ((i < Offset || i >= Offset + recordSize) && bytes[i] != fill)
                return false;
        }
        return true;
    }
    bool untouched(unsigned char fill) const { return untouchedOutside(0, fill); }
};

const Rule PinDirections = {"a pin's direction is 0, an input, or 1, an output",
    "describe every pin with PinInput (0) or PinOutput (1)"};
const Rule EventRecordsRead = {
    "the host's event record is read during the call (20 bytes) and never written",
    "copy the five fields into a queue entry of your own and leave the host's record as it came"};

constexpr int32_t OpcodeBlock = 64;
constexpr int32_t UpdateBlock = 16;

const int32_t UnknownOpcodes[] = {
    11, 12, 13, 100, 1000, 0x7FFFFFFF, -1, -2, std::numeric_limits<int32_t>::min()};
constexpr size_t UnknownOpcodeCount = sizeof UnknownOpcodes / sizeof UnknownOpcodes[0];

// Unknown opcodes answer 0, leave the record they are given alone and call
// nothing.
void checkUnknownOpcodes(sephost::HostInstance& host, const std::string& when, Findings& findings)
{
    for (const int32_t opcode : UnknownOpcodes) {
        Canvas canvas(0xA5);
        host.clearCalls();
        const int32_t answer =
            host.dispatch(opcode, 3, 7, reinterpret_cast<intptr_t>(canvas.record()), 1.5f);
        if (answer != 0)
            findings.fail("unknown opcode " + std::to_string(opcode) + when + " answered " +
                std::to_string(answer));
        if (!canvas.untouched(0xA5))
            findings.fail("unknown opcode " + std::to_string(opcode) + when +
                " wrote to the record it was given");
        if (!host.calls().empty())
            findings.fail("unknown opcode " + std::to_string(opcode) + when + " called the host");
    }
}

// Each described pin: exactly 1, the same fields on every call; the fields a
// pin leaves unwritten keep whatever the caller put there.
void checkDescribedPins(
    sephost::HostInstance& host, int32_t described, const std::string& when, Findings& findings)
{
    for (int32_t index = 0; index < described; ++index) {
        Canvas a(0x11), b(0x11), c(0xEE);
        const int32_t answers[3] = {host.dispatch(sep::DispatchDescribePin, index, 0,
                                        reinterpret_cast<intptr_t>(a.record())),
            host.dispatch(
                sep::DispatchDescribePin, index, 0, reinterpret_cast<intptr_t>(b.record())),
            host.dispatch(
                sep::DispatchDescribePin, index, 0, reinterpret_cast<intptr_t>(c.record()))};
        const std::string pin = "describe-pin " + std::to_string(index) + when;
        for (const int32_t answer : answers) {
            if (answer != 1)
                findings.fail(pin + " answered " + std::to_string(answer) + ", not 1");
        }
        if (std::memcmp(a.bytes, b.bytes, sizeof a.bytes) != 0)
            findings.fail(pin + " gave a different description on the second call");
        if (!a.untouchedOutside(sizeof(sep::PinDescription), 0x11) ||
            !c.untouchedOutside(sizeof(sep::PinDescription), 0xEE))
            findings.fail(pin + " wrote outside the 32-byte record");
        // The first 16 bytes (variable, direction, type, name) are always written.
        if (std::memcmp(a.record(), c.record(), 16) != 0)
            findings.fail(pin + " wrote different leading fields over a differently filled record");
        int32_t direction = 0;
        std::memcpy(
            &direction, static_cast<const unsigned char*>(a.record()) + 4, sizeof direction);
        if (direction != sep::PinInput && direction != sep::PinOutput)
            findings.report(PinDirections,
                pin + " gave the direction " + std::to_string(direction) +
                    ": a pin is an input (0) or an output (1)");
        const auto* fields = static_cast<const unsigned char*>(c.record());
        for (size_t i = 24; i < sizeof(sep::PinDescription); ++i) {
            if (fields[i] != 0xEE) {
                findings.fail(pin + " wrote the two words after listText, which no module writes");
                break;
            }
        }
    }
}

// Indices past the last pin (and negative ones) answer 0 and write nothing.
void checkPinsPastTheEnd(
    sephost::HostInstance& host, int32_t described, const std::string& when, Findings& findings)
{
    static const int32_t pastTheEnd[] = {
        -1, -2, 0, 1, 1000, 0x7FFFFFFF, std::numeric_limits<int32_t>::min()};
    for (const int32_t offset : pastTheEnd) {
        const int32_t index = offset >= 0 && offset < 1000 ? described + offset : offset;
        Canvas canvas(0x5C);
        const int32_t answer = host.dispatch(
            sep::DispatchDescribePin, index, 0, reinterpret_cast<intptr_t>(canvas.record()));
        if (answer != 0)
            findings.fail("describe-pin " + std::to_string(index) + when +
                " (past the last pin) answered " + std::to_string(answer));
        if (!canvas.untouched(0x5C))
            findings.fail("describe-pin " + std::to_string(index) + when +
                " (past the last pin) wrote to the record");
    }
}

// The host's event record is read during the call and never written: a
// host may queue the same record again, or hand it to another instance.
void checkEventRecords(Session& session, const std::string& when, Findings& findings)
{
    const ModuleFacts& facts = session.facts();
    std::vector<sep::EventRecord> events = {{session.hostTime() + 3, sep::DataEvent, 5, 6, 0},
        {session.hostTime() + 4, 1, 0, 0, 0}, {session.hostTime() + 9, 99, 1, 2, 3}};
    for (const int32_t pin : inputPins(facts))
        events.push_back({session.hostTime() + 5, sep::PinUpdate, sep::OneShot,
            facts.pins[static_cast<size_t>(pin)].isStream()
                ? 0
                : valuesFor(facts.pins[static_cast<size_t>(pin)]).front(),
            pin});
    for (const sep::EventRecord& event : events) {
        Canvas canvas(0x6B);
        std::memcpy(canvas.record(), &event, sizeof event);
        Canvas before = canvas;
        session.host().dispatch(
            sep::DispatchQueueEvent, 0, 0, reinterpret_cast<intptr_t>(canvas.record()));
        if (std::memcmp(canvas.bytes, before.bytes, sizeof canvas.bytes) != 0) {
            findings.report(EventRecordsRead,
                "queue-event" + when + " (kind " + std::to_string(event.kind) +
                    ") wrote to the host's event record or around it: the module reads it and "
                    "queues a copy of its own");
            return;
        }
    }
}

// describe-module answers 1 with the same record whatever index and value.
void checkModuleDescription(
    sephost::HostInstance& host, const std::string& when, Findings& findings)
{
    Canvas first(0x77), second(0x77);
    const int32_t answerA = host.dispatch(
        sep::DispatchDescribeModule, 0, 0, reinterpret_cast<intptr_t>(first.record()));
    const int32_t answerB = host.dispatch(
        sep::DispatchDescribeModule, 5, 9, reinterpret_cast<intptr_t>(second.record()));
    if (answerA != 1 || answerB != 1)
        findings.fail("describe-module" + when + " answered " + std::to_string(answerA) + " and " +
            std::to_string(answerB) + ", not 1");
    if (std::memcmp(first.bytes, second.bytes, sizeof first.bytes) != 0)
        findings.fail("describe-module" + when + " gave different records on two calls");
    if (!first.untouchedOutside(sizeof(sep::ModuleInfo), 0x77))
        findings.fail("describe-module" + when + " wrote outside the 12-byte record");
}

// What describe-pin writes for each described pin and describe-module
// writes, each into a record of its own, filled alike.
struct Descriptions {
    std::vector<Canvas> pins;
    Canvas module{0x77};
};

Descriptions askDescriptions(sephost::HostInstance& host, int32_t described)
{
    Descriptions descriptions;
    for (int32_t index = 0; index < described; ++index) {
        descriptions.pins.emplace_back(0x11);
        host.dispatch(sep::DispatchDescribePin, index, 0,
            reinterpret_cast<intptr_t>(descriptions.pins.back().record()));
    }
    host.dispatch(sep::DispatchDescribeModule, 0, 0,
        reinterpret_cast<intptr_t>(descriptions.module.record()));
    return descriptions;
}

struct Field {
    size_t offset;
    const char* name;
    bool text;
};

const Field pinFields[] = {{0, "variable address", false}, {4, "direction", false},
    {8, "data type", false}, {12, "name", true}, {16, "default text", true},
    {20, "list text", true}};
const Field moduleFields[] = {{0, "name", true}, {4, "identifier", true}, {8, "about text", true}};

// The first field of `record` that differs from `fresh`'s, in words, or
// empty when none does. Texts are compared as a host reads them, by their
// characters: the same text may be handed out from another address. A text
// left unwritten on one of the two calls still holds the fill, which is
// never read.
template <size_t Count>
std::string differingField(const Canvas& record, const Canvas& fresh, const Field (&fields)[Count])
{
    uint32_t fill = 0;
    std::memset(&fill, fresh.bytes[0], sizeof fill);
    for (const Field& field : fields) {
        uint32_t now = 0, then = 0;
        std::memcpy(&now, record.bytes + Canvas::Offset + field.offset, sizeof now);
        std::memcpy(&then, fresh.bytes + Canvas::Offset + field.offset, sizeof then);
        if (now == then)
            continue;
        if (!field.text || now == 0 || then == 0 || now == fill || then == fill)
            return std::string("its ") + field.name + " changed";
        const std::string nowText = reinterpret_cast<const char*>(now);
        const std::string thenText = reinterpret_cast<const char*>(then);
        if (nowText != thenText)
            return std::string("its ") + field.name + " \"" + nowText + "\", not \"" + thenText +
                "\"";
    }
    return {};
}

// Every description, asked again, is the fresh instance's, field by field;
// the record's bytes past its fields stay as the caller filled them.
void compareDescriptions(
    const Descriptions& now, const Descriptions& fresh, const std::string& when, Findings& findings)
{
    for (size_t index = 0; index < now.pins.size() && index < fresh.pins.size(); ++index) {
        const std::string differs = differingField(now.pins[index], fresh.pins[index], pinFields);
        if (!differs.empty())
            findings.fail("describe-pin " + std::to_string(index) + when +
                " gave another description than before open: " + differs);
    }
    const std::string differs = differingField(now.module, fresh.module, moduleFields);
    if (!differs.empty())
        findings.fail(
            "describe-module" + when + " gave another description than before open: " + differs);
}

// Moves an opened session through what may change a module's state, asking
// for every description after each step.
void reaskDescriptions(
    Session& session, const Descriptions& fresh, uint32_t seed, Findings& findings)
{
    const ModuleFacts& facts = session.facts();
    const int32_t described = static_cast<int32_t>(facts.pins.size());
    auto ask = [&](const std::string& when) {
        compareDescriptions(askDescriptions(session.host(), described), fresh, when, findings);
    };
    session.fillRamps(seed);
    for (const int32_t pin : inputStreams(facts))
        session.queue({session.hostTime() + 3, sep::PinUpdate, sep::Streaming, 0, pin});
    ask(" with updates queued");
    // Each value of every value pin in turn, asked after each.
    size_t rounds = 0;
    for (const int32_t pin : valuePins(facts))
        rounds = std::max(rounds, valuesFor(facts.pins[static_cast<size_t>(pin)]).size());
    Random random(seed);
    for (size_t round = 0; round < rounds; ++round) {
        for (const int32_t pin : valuePins(facts)) {
            const std::vector<int32_t> values = valuesFor(facts.pins[static_cast<size_t>(pin)]);
            session.queue({session.hostTime() + random.below(UpdateBlock), sep::PinUpdate,
                static_cast<int32_t>(random.below(2)), values[round % values.size()], pin});
        }
        session.process(UpdateBlock);
        ask(" after updates");
    }
    for (const int32_t pin : inputStreams(facts))
        session.queue({session.hostTime() + 1, sep::PinUpdate, sep::Steady, 0, pin});
    for (int block = 0; block < 3; ++block)
        session.process(OpcodeBlock);
    ask(" after processing");
    session.skip(OpcodeBlock);
    ask(" while asleep");
    session.resume();
    ask(" after resume");
    session.process(OpcodeBlock);
    ask(" after processing past a resume");
}

} // namespace

CheckResult checkOpcodes(CheckContext& context)
{
    Findings findings;
    SessionSettings settings;
    settings.length = 16 * OpcodeBlock;
    settings.blockSize = OpcodeBlock;
    Session session(context.library.main(), settings);
    requireDescriptor(session.created());
    const int32_t described = static_cast<int32_t>(session.facts().pins.size());
    const Descriptions fresh = askDescriptions(session.host(), described);
    for (const bool opened : {false, true}) {
        const std::string when = opened ? " after open" : " before open";
        if (opened)
            session.open();
        checkUnknownOpcodes(session.host(), when, findings);
        checkDescribedPins(session.host(), described, when, findings);
        checkPinsPastTheEnd(session.host(), described, when, findings);
        checkModuleDescription(session.host(), when, findings);
        if (opened)
            checkEventRecords(session, when, findings);
    }
    compareDescriptions(askDescriptions(session.host(), described), fresh, " after open", findings);
    reaskDescriptions(session, fresh, context.seed, findings);
    findings.note(std::to_string(UnknownOpcodeCount) + " unknown opcodes, " +
        std::to_string(described) +
        " pins and 7 indices past them, before and after open; every description again after "
        "updates, processing, sleep and resume");
    return findings.result();
}

} // namespace modhost
