#include "harness/Comparison.h"

#include "harness/FrameDifference.h"
#include "harness/PinRoles.h"
#include "harness/Trace.h"

#include <sep/abi/HostCallback.h>

#include <algorithm>
#include <cstring>

namespace modhost {

bool sameCall(const sephost::HostCall& a, const sephost::HostCall& b)
{
    return a.opcode == b.opcode && a.index == b.index && a.value == b.value &&
        a.pointer == b.pointer && std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
}

std::vector<std::string> observedDifferences(const std::string& how, const std::string& than,
    const Observed& seen, const Observed& reference, const ModuleFacts& facts, bool sameBlocks)
{
    std::vector<std::string> differences;
    const std::vector<int32_t> outputs = outputStreams(facts);
    for (size_t i = 0;
         i < seen.outputs.size() && i < reference.outputs.size() && i < outputs.size(); ++i) {
        const int64_t frame = firstDifference(seen.outputs[i], reference.outputs[i]);
        if (frame >= 0)
            differences.push_back(describeFrameDifference(how + ", \"" +
                                          facts.pins[static_cast<size_t>(outputs[i])].name + "\"",
                                      frame, seen.outputs[i], reference.outputs[i]) +
                " " + than);
    }
    const size_t common = std::min(seen.calls.size(), reference.calls.size());
    for (size_t i = 0; i < common; ++i) {
        const StampedCall& a = seen.calls[i];
        const StampedCall& b = reference.calls[i];
        if (!sameCall(a.call, b.call) || (sameBlocks && a.blockStart != b.blockStart)) {
            differences.push_back(how + ": host call " + std::to_string(i + 1) + " is " +
                describeHostCall(a.call, &facts) + " in the block at " +
                std::to_string(a.blockStart) + ", " + than + " " +
                describeHostCall(b.call, &facts) + " in the block at " +
                std::to_string(b.blockStart));
            return differences;
        }
    }
    if (seen.calls.size() != reference.calls.size())
        differences.push_back(how + ": " + std::to_string(seen.calls.size()) + " host calls, " +
            than + " " + std::to_string(reference.calls.size()));
    return differences;
}

void compareObserved(const std::string& how, const std::string& than, const Observed& seen,
    const Observed& reference, const ModuleFacts& facts, bool sameBlocks, Findings& findings)
{
    for (const std::string& difference :
        observedDifferences(how, than, seen, reference, facts, sameBlocks))
        findings.fail(difference);
}

bool tiedToEvents(int32_t opcode)
{
    return opcode != sep::HostQueryPin && opcode != sep::HostPinOperation &&
        opcode != sep::HostBufferStart && opcode != sep::HostSleepRequest;
}

Observed renderOutputs(sephost::MainFunction main, uint32_t seed,
    const std::vector<ScriptEvent>& script, uint32_t length, int32_t block)
{
    SessionSettings settings;
    settings.length = length;
    settings.blockSize = block;
    Session session(main, settings);
    Observed seen;
    if (!session.created())
        return seen;
    session.fillStimuli(seed);
    session.open();
    for (const ScriptEvent& event : script)
        session.queue(event);
    while (session.position() < length)
        session.process(block);
    seen.outputs = session.outputCopies();
    return seen;
}

} // namespace modhost
