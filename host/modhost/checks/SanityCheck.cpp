// Output sanity: a module writes every frame of every block (the host
// contract), and from finite inputs none of them is NaN, infinite or
// subnormal (a portable module's rule: a subnormal costs the next module in
// the chain dearly on most processors, and a NaN or an infinity poisons every
// module after it).
#include "checks/Checks.h"

#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Random.h"
#include "harness/Session.h"

#include <sep/abi/Events.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace modhost {
namespace {

constexpr int32_t Block = 64;
constexpr uint32_t Blocks = 12;
constexpr uint32_t Length = Block * Blocks;
// A NaN with a payload no arithmetic produces: a frame still holding it was
// not written.
constexpr uint32_t Unwritten = 0x7FE5A5A5u;

// Finite inputs a host may well send: the default, zero, negatives, tiny and
// large values, and a ramp through zero.
std::vector<float> sanityInput(const PinFacts& pin, uint32_t seed)
{
    std::vector<float> samples(Length);
    float centre = 120.0f;
    if (pin.hasDefault) {
        const float parsed = std::strtof(pin.defaultText.c_str(), nullptr);
        if (std::isfinite(parsed))
            centre = parsed;
    }
    static const float constants[] = {0.0f, -0.0f, -1.0f, 1.0f, 1e-3f, 1e4f, 1e6f, -1e6f};
    Random random(seed);
    for (uint32_t i = 0; i < Length; ++i) {
        const uint32_t block = i / Block;
        if (block == 0)
            samples[i] = centre;
        else if (block < 9)
            samples[i] = constants[block - 1];
        else if (block == 9)
            samples[i] = -centre + 2.0f * centre * static_cast<float>(i % Block) / (Block - 1);
        else
            samples[i] = centre * static_cast<float>(random.below(1000)) / 250.0f;
    }
    return samples;
}

const Rule FiniteOutput = {
    "finite inputs give finite, normal outputs: no NaN, no infinity, no subnormal",
    "guard divisions and functions with a limited domain (a logarithm, a square root, a "
    "division by an input), clamp what may overflow, and flush subnormal results to 0",
    Severity::Warning};

} // namespace

CheckResult checkOutputSanity(CheckContext& context)
{
    Findings findings;
    SessionSettings settings;
    settings.length = Length;
    settings.blockSize = Block;
    Session session(context.library.main(), settings);
    requireDescriptor(session.created());
    const ModuleFacts& facts = session.facts();
    const std::vector<int32_t> outputs = outputStreams(facts);
    for (const int32_t pin : inputStreams(facts))
        session.fillInput(pin, sanityInput(facts.pins[static_cast<size_t>(pin)], context.seed));
    float unwritten;
    std::memcpy(&unwritten, &Unwritten, sizeof unwritten);
    session.fillOutputs(unwritten);
    session.open();
    // Every value of every value pin, spread over the session.
    uint32_t time = 5;
    for (const int32_t pin : valuePins(facts)) {
        for (const int32_t value : valuesFor(facts.pins[static_cast<size_t>(pin)])) {
            session.queue({time % Length, sep::PinUpdate, 1, value, pin});
            time += 37;
        }
    }
    for (uint32_t block = 0; block < Blocks; ++block)
        session.process(Block);

    for (const int32_t pin : outputs) {
        const std::vector<float> samples = session.streamCopy(pin);
        const std::string name = "\"" + facts.pins[static_cast<size_t>(pin)].name + "\"";
        for (uint32_t frame = 0; frame < Length; ++frame) {
            uint32_t bits;
            std::memcpy(&bits, &samples[frame], sizeof bits);
            char text[160];
            if (bits == Unwritten) {
                std::snprintf(
                    text, sizeof text, "%s frame %u was not written", name.c_str(), frame);
                findings.fail(text);
            } else if (std::isnan(samples[frame])) {
                std::snprintf(text, sizeof text, "%s frame %u is NaN (0x%08x) from finite inputs",
                    name.c_str(), frame, bits);
                findings.report(FiniteOutput, text);
            } else if (std::isinf(samples[frame])) {
                std::snprintf(text, sizeof text, "%s frame %u is %sinfinity from finite inputs",
                    name.c_str(), frame, samples[frame] < 0 ? "-" : "");
                findings.report(FiniteOutput, text);
            } else if (std::fpclassify(samples[frame]) == FP_SUBNORMAL) {
                std::snprintf(text, sizeof text, "%s frame %u is subnormal (%g)", name.c_str(),
                    frame, static_cast<double>(samples[frame]));
                findings.report(FiniteOutput, text);
            }
        }
    }
    findings.note(std::to_string(Length) + " frames of " + std::to_string(outputs.size()) +
        " output(s) from finite inputs");
    return findings.result();
}

} // namespace modhost
