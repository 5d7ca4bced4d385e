// The variables of a module's Stream pins. The host writes each buffer's
// address into the variable the pin describes, before or after open, and the
// module reads its samples through it: so each stream pin has a variable of
// its own (another pin's update or buffer would land in it), each instance
// its own (the instances' buffers would replace each other's), and the module
// never writes one (the host's buffer would be lost: a host that connects
// once reads and writes through whatever the module left there).
#include "checks/Checks.h"

#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "session/SessionFile.h"

#include <sep/abi/Events.h>
#include <sep/abi/Pins.h>

#include <cstdio>
#include <map>

namespace modhost {
namespace {

constexpr int32_t Block = 64;
constexpr uint32_t Length = 32 * Block;

std::string pinLabel(const PinFacts& pin)
{
    return "pin " + std::to_string(pin.index) + " \"" + pin.name + "\"";
}

std::string address(const void* pointer)
{
    char text[24];
    std::snprintf(
        text, sizeof text, "0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

// Bytes of the variable that the host or an update writes: a buffer address
// for a Stream pin, by the data type for a value input; none otherwise.
size_t writtenBytes(const PinFacts& pin)
{
    if (pin.isStream())
        return sizeof(float*);
    if (!pin.storesValue())
        return 0;
    switch (static_cast<uint32_t>(pin.dataType)) {
    case sep::Enumerated:
        return 2;
    case sep::Boolean:
        return 1;
    default:
        return 4;
    }
}

bool overlap(const PinFacts& a, const PinFacts& b)
{
    const auto start = [](const PinFacts& pin) {
        return reinterpret_cast<uintptr_t>(pin.variableAddress);
    };
    return start(a) < start(b) + writtenBytes(b) && start(b) < start(a) + writtenBytes(a);
}

// After every request but close, each stream variable the host wrote must
// still hold the address it wrote there.
class VariableWatch : public sephost::RequestObserver {
public:
    explicit VariableWatch(Findings& findings)
        : findings(findings)
    {
    }

    void before(const sephost::HostInstance&, const sephost::HostRequest&) override { }

    void after(const sephost::HostInstance&, const sephost::HostRequest& request, int32_t) override
    {
        if (request.kind == sephost::HostRequest::Connect) {
            written[request.pin] = request.buffer;
            return;
        }
        if (request.kind == sephost::HostRequest::Create || gone || facts == nullptr)
            return;
        if (request.kind == sephost::HostRequest::Dispatch && request.opcode == 1) {
            gone = true; // closed: its memory is no longer the module's
            return;
        }
        for (const auto& entry : written) {
            const PinFacts& pin = facts->pins[static_cast<size_t>(entry.first)];
            float* const held = *static_cast<float* const*>(pin.variableAddress);
            if (held == entry.second)
                continue;
            findings.fail("after " + requestName(request) + ", " + pinLabel(pin) +
                "'s variable holds " + address(held) + ", not the buffer address the host wrote, " +
                address(entry.second) + ": the module wrote its stream variable");
            broken = true;
            gone = true;
            return;
        }
    }

    void hostCall(const sephost::HostInstance&, const sephost::HostCall&, intptr_t) override { }

    // The watched instance's own description: its variables' addresses.
    const ModuleFacts* facts = nullptr;
    bool broken = false;

private:
    static std::string requestName(const sephost::HostRequest& request)
    {
        if (request.kind == sephost::HostRequest::Process)
            return "a process call of " + std::to_string(request.frames) + " frames";
        const RequestKind* kind = requestKindOfOpcode(request.opcode);
        if (kind == nullptr || kind->callName == nullptr)
            return "opcode " + std::to_string(request.opcode);
        return std::string(kind->callName) + " (opcode " + std::to_string(request.opcode) + ")";
    }

    Findings& findings;
    std::map<int32_t, float*> written;
    bool gone = false;
};

// What the host sees of the variables in the descriptions: a stream pin's
// variable is there and shares no byte with another pin's.
void judgeDescriptions(const ModuleFacts& facts, Findings& findings)
{
    for (const PinFacts& pin : facts.pins) {
        if (!pin.isStream())
            continue;
        if (pin.variableAddress == nullptr) {
            findings.fail(pinLabel(pin) +
                " is a Stream pin with no variable address: the host has nowhere to write its "
                "buffer's address");
            continue;
        }
        for (const PinFacts& other : facts.pins) {
            if (other.index == pin.index || other.variableAddress == nullptr ||
                writtenBytes(other) == 0 || !overlap(pin, other))
                continue;
            if (other.isStream() && other.index < pin.index)
                continue; // said once, for the pair
            findings.fail(pinLabel(pin) + "'s variable (" + address(pin.variableAddress) +
                ") shares bytes with " + pinLabel(other) + "'s (" + address(other.variableAddress) +
                "): " +
                (other.isStream()
                        ? "the host's buffer address for one replaces the other's"
                        : "an update of " + pinLabel(other) + " writes into the buffer address"));
        }
    }
}

} // namespace

CheckResult checkStreamVariables(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    const std::vector<int32_t> streams = [&] {
        std::vector<int32_t> all = inputStreams(facts);
        const std::vector<int32_t> outputs = outputStreams(facts);
        all.insert(all.end(), outputs.begin(), outputs.end());
        return all;
    }();
    if (streams.empty())
        return skipped("the module describes no Stream pin");
    judgeDescriptions(facts, findings);
    if (findings.failed())
        return findings.result();

    SessionSettings settings;
    settings.length = Length;
    settings.blockSize = 4 * Block;
    const int32_t described = static_cast<int32_t>(facts.pins.size());
    settings.hostPins = described + 2;
    VariableWatch watch(findings);
    sephost::HostInstance::observeInstances(&watch);
    Session session(context.library.main(), settings);
    sephost::HostInstance::observeInstances(nullptr);
    watch.facts = &session.facts();
    // A second instance alive beside it: its variables are its own.
    Session other(context.library.main(), settings);
    requireDescriptor(session.created() && other.created());
    for (const int32_t index : streams) {
        const PinFacts& pin = session.facts().pins[static_cast<size_t>(index)];
        if (pin.variableAddress == other.facts().pins[static_cast<size_t>(index)].variableAddress)
            findings.fail("two instances give " + pinLabel(pin) + " one variable (" +
                address(pin.variableAddress) +
                "): the host's buffer address for one instance replaces the other's");
    }
    // Connected before open, as a host may, then opened (open connects
    // again last), then driven: updates of every value of every value pin,
    // of each stream pin and of the counted pins past the described ones,
    // all with values that an update of a variable would store, and data
    // events, in blocks of 0 to 256 frames, with a resume midway.
    session.fillStimuli(context.seed);
    session.connect();
    if (!watch.broken)
        session.open();
    Random random(context.seed);
    static const int32_t frames[] = {64, 1, 0, 256, 63, 128, 17};
    for (uint32_t round = 0; !watch.broken && session.position() + 256 <= Length; ++round) {
        for (const int32_t pin : valuePins(facts)) {
            const std::vector<int32_t> values = everyValue(facts.pins[static_cast<size_t>(pin)]);
            session.queue({session.hostTime() + random.below(Block), sep::PinUpdate,
                static_cast<int32_t>(random.below(3)),
                values[(round + static_cast<uint32_t>(pin)) % values.size()], pin});
        }
        for (const int32_t pin : inputStreams(facts))
            session.queue({session.hostTime() + random.below(Block), sep::PinUpdate,
                round % 3 == 2 ? sep::Steady : sep::Streaming,
                static_cast<int32_t>(random.next() | 1), pin});
        for (int32_t pin = described; pin < settings.hostPins; ++pin)
            session.queue({session.hostTime() + random.below(Block), sep::PinUpdate,
                static_cast<int32_t>(random.below(3)), static_cast<int32_t>(random.next() | 1),
                pin});
        session.queue({session.hostTime() + random.below(Block), sep::DataEvent,
            static_cast<int32_t>(random.below(128)), static_cast<int32_t>(random.below(65536)), 0});
        if (round == 12)
            session.resume();
        session.process(frames[round % (sizeof frames / sizeof frames[0])]);
    }
    findings.note(std::to_string(streams.size()) +
        " stream variable(s): there, each its own, an instance's own, and holding the host's "
        "buffer address after every request from a connect before open to close");
    return findings.result();
}

} // namespace modhost
