// A module's starting values against its pins' default texts: a fresh
// instance must render as one whose value inputs were all updated, at open's
// sample, to the values their default texts name. A module whose open sets
// another value than its default text says renders otherwise.
#include "checks/Checks.h"

#include "checks/KeptSession.h"
#include "harness/Comparison.h"
#include "harness/Session.h"
#include "session/FailingSession.h"

#include <sep/abi/Events.h>
#include <sep/abi/Pins.h>

namespace modhost {
namespace {

constexpr int32_t Block = 64;
constexpr uint32_t DefaultsLength = 8 * Block;

} // namespace

// Outputs only: every update notifies the module, which may report or
// change its routine for it (the tempo module does both), so the host calls
// differ by design; what the starting values decide is the output.
CheckResult checkDefaults(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    std::vector<ScriptEvent> updates;
    std::string named;
    for (const PinFacts& pin : facts.pins) {
        int32_t value = 0;
        if (!pin.storesValue() || !defaultValue(pin, value))
            continue;
        updates.push_back({0, sep::PinUpdate, sep::Steady, value, pin.index});
        named += (named.empty() ? "\"" : ", \"") + pin.name + "\"=" + std::to_string(value);
    }
    if (updates.empty())
        return skipped("no input pin that stores a value has a default text naming one");
    auto fresh = [&] {
        return renderOutputs(context.library.main(), context.seed, {}, DefaultsLength, Block);
    };
    const Observed seen = fresh();
    const Observed expected =
        renderOutputs(context.library.main(), context.seed, updates, DefaultsLength, Block);
    std::vector<std::string> differences = observedDifferences("fresh instance",
        "than one whose inputs were updated to their default texts (" + named +
            "): a starting value differs from its pin's default text; state it once, in the "
            "default text",
        seen, expected, facts, /*sameBlocks=*/true);
    if (!differences.empty()) {
        // The fresh instance's session, with the output the defaults give.
        FailingComparison failing{"defaults", recordSession(fresh), &facts, seen, expected};
        expectOutputs(failing.session, facts, expected.outputs);
        differences.front() += keepAndName(context, failing);
    }
    for (const std::string& difference : differences)
        findings.fail(difference);
    findings.note(std::to_string(updates.size()) + " inputs at their default texts (" + named +
        ") against a fresh instance");
    return findings.result();
}

} // namespace modhost
