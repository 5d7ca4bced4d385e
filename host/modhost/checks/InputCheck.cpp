// The host's input buffers are the host's: the module reads them and writes
// nowhere in them, neither in the block it processes nor around it. One
// session goes through every request a host makes, its input streams steady,
// then streaming, then steady again; around each call every input stream's
// whole buffer, its margins included, is compared bit for bit.
#include "checks/Checks.h"

#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Session.h"

#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/Pins.h>

#include <cstdio>
#include <cstring>

namespace modhost {
namespace {

constexpr int32_t Block = 64;
constexpr uint32_t Length = 8 * Block;

class InputWatch {
public:
    InputWatch(Session& session, Findings& findings)
        : session(session)
        , findings(findings)
        , inputs(inputStreams(session.facts()))
    {
    }

    // Runs one request and reports the first frame of each input buffer that
    // it changed.
    template <typename Request> void call(const std::string& what, Request request)
    {
        std::vector<std::vector<float>> before;
        for (const int32_t pin : inputs)
            before.push_back(session.wholeBuffer(pin));
        request();
        ++calls;
        for (size_t i = 0; i < inputs.size(); ++i)
            judge(what, inputs[i], before[i]);
    }

    uint32_t callCount() const { return calls; }

private:
    void judge(const std::string& what, int32_t pin, const std::vector<float>& before)
    {
        const std::vector<float>& after = session.wholeBuffer(pin);
        for (size_t i = 0; i < before.size(); ++i) {
            if (std::memcmp(&before[i], &after[i], sizeof(float)) == 0)
                continue;
            char text[320];
            std::snprintf(text, sizeof text,
                "%s: the module wrote to the \"%s\" input buffer, frame %lld: %.9g became %.9g",
                what.c_str(), session.facts().pins[static_cast<size_t>(pin)].name.c_str(),
                static_cast<long long>(i) - static_cast<long long>(BufferMargin),
                static_cast<double>(before[i]), static_cast<double>(after[i]));
            findings.fail(text);
            return;
        }
    }

    Session& session;
    Findings& findings;
    const std::vector<int32_t> inputs;
    uint32_t calls = 0;
};

std::string processName(const Session& session, int32_t frames)
{
    return "process of samples " + std::to_string(session.hostTime()) + ".." +
        std::to_string(session.hostTime() + static_cast<uint32_t>(frames));
}

} // namespace

CheckResult checkInputBuffers(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    if (inputStreams(facts).empty())
        return skipped("the module describes no input stream");
    SessionSettings settings;
    settings.length = Length;
    settings.blockSize = Block;
    Session session(context.library.main(), settings);
    requireDescriptor(session.created());
    session.fillRamps(context.seed);
    InputWatch watch(session, findings);
    sephost::HostInstance& host = session.host();

    watch.call("connecting before open", [&] { session.connect(); });
    watch.call("open", [&] { session.open(); });
    for (int32_t pin = 0; pin <= static_cast<int32_t>(facts.pins.size()); ++pin) {
        watch.call("describe-pin " + std::to_string(pin), [&] {
            sep::PinDescription description{};
            host.describePin(pin, description);
        });
    }
    for (int32_t opcode = 0; opcode <= static_cast<int32_t>(sep::DispatchLastOpcode); ++opcode) {
        if (opcode == sep::DispatchOpen || opcode == sep::DispatchClose ||
            opcode == sep::DispatchQueueEvent)
            continue;
        watch.call("opcode " + std::to_string(opcode), [&] {
            unsigned char record[64] = {};
            host.dispatch(opcode, 0, Block, reinterpret_cast<intptr_t>(record), 44100.0f);
        });
    }

    std::vector<ScriptEvent> script;
    for (const int32_t pin : valuePins(facts)) {
        const std::vector<int32_t> values = valuesFor(facts.pins[static_cast<size_t>(pin)]);
        script.push_back({10, sep::PinUpdate, sep::OneShot, values.back(), pin});
        script.push_back({100, sep::PinUpdate, sep::OneShot, values.front(), pin});
    }
    for (const int32_t pin : inputStreams(facts)) {
        script.push_back({140, sep::PinUpdate, sep::Streaming, 0, pin});
        script.push_back({300, sep::PinUpdate, sep::Steady, 0, pin});
    }
    script.push_back({200, sep::DataEvent, 7, 9, 0});
    for (const ScriptEvent& event : script)
        watch.call("queue event", [&] { session.queue(event); });

    // Blocks of every size up to the announced one, a 0-frame call among
    // them, a stretch skipped as for a sleeping module, then resume.
    const int32_t blocks[] = {Block, 0, 1, Block - 1, Block, Block};
    for (const int32_t frames : blocks)
        watch.call(processName(session, frames), [&] { session.process(frames); });
    session.skip(Block);
    watch.call("resume", [&] { session.resume(); });
    while (session.position() < Length)
        watch.call(processName(session, Block), [&] { session.process(Block); });
    watch.call("opcode 10", [&] { host.idle(); });
    watch.call("close", [&] { session.close(); });
    findings.note(std::to_string(watch.callCount()) +
        " calls: every opcode, events, process calls of 0 to " + std::to_string(Block) +
        " frames, resume and close, each input buffer compared around each");
    return findings.result();
}

} // namespace modhost
