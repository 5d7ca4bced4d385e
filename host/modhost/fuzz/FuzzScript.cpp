#include "fuzz/FuzzScript.h"

#include "base/Errors.h"
#include "checks/HostCallRules.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Random.h"
#include "session/SessionFile.h"

#include <sep/abi/Events.h>
#include <sep/abi/Pins.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace modhost {
namespace {

template <class T, size_t N> const T& pick(Random& random, const T (&choices)[N])
{
    return choices[random.below(N)];
}

// Statuses a host may send with an update: the three it names and others
// past them, which a module must take as it takes an unknown one.
const int32_t Statuses[] = {sep::Steady, sep::OneShot, sep::Streaming, 3, 7, 0x7FFFFFFF};

// Block sizes a host announces, and the odd ones it may announce before a
// sound one.
const int32_t BlockSizes[] = {1, 7, 16, 64, 64, 100, 128, 256, 512};
const int32_t OddBlockSizes[] = {0, -1, -64, 0x7FFFFFFF, std::numeric_limits<int32_t>::min()};
const float SampleRates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f, 22050.0f, 192000.0f};
const float OddSampleRates[] = {0.0f, -44100.0f, 1e30f, 1.0f,
    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};

// The host's clock at the session's start: low, anywhere, or just before it
// wraps, so that a session crosses 2^32.
uint32_t startTimeFrom(Random& random)
{
    switch (random.below(4)) {
    case 0:
        return 0;
    case 1:
        return 1000 + random.below(100000);
    case 2:
        return random.next();
    default:
        return 0u - 1u - random.below(4096);
    }
}

// The frames of a block that the announced size allows.
int32_t framesFrom(Random& random, int32_t limit)
{
    switch (random.below(10)) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
        return limit;
    case 5:
        return limit > 1 ? limit - 1 : limit;
    default:
        return static_cast<int32_t>(random.below(static_cast<uint32_t>(limit) + 1));
    }
}

// An event's time stamp counted from the host's time when it is queued:
// due now, inside the next blocks, far later, or already stale.
uint32_t eventDelay(Random& random, int32_t block)
{
    const uint32_t span = static_cast<uint32_t>(block > 0 ? block : 1);
    switch (random.below(8)) {
    case 0:
        return 0;
    case 1:
        return 0u - 1u - random.below(span); // stale: before the host's time
    case 2:
        return span * (4 + random.below(8));
    default:
        return random.below(2 * span);
    }
}

// The pins an update may name: every input that takes values, and the
// Forwarded and counted pins.
std::vector<int32_t> updatablePins(const ModuleFacts& facts, int32_t hostPins)
{
    std::vector<int32_t> pins = valuePins(facts);
    for (const int32_t pin : forwardedAndCountedPins(facts, hostPins))
        pins.push_back(pin);
    return pins;
}

ScriptEvent eventFrom(
    Random& random, const ModuleFacts& facts, const std::vector<int32_t>& pins, int32_t block)
{
    const uint32_t delay = eventDelay(random, block);
    if (pins.empty() || random.below(8) == 0) {
        // A data event, or one of no kind a module knows, which it ignores.
        if (random.below(2) == 0)
            return {delay, sep::DataEvent, static_cast<int32_t>(random.next()),
                static_cast<int32_t>(random.below(0x10000)), 0};
        return {delay, 1, 0, 0, 0};
    }
    const int32_t pin = pins[random.below(static_cast<uint32_t>(pins.size()))];
    std::vector<int32_t> values = {0, 1, 3, -1, 0x10002};
    if (static_cast<size_t>(pin) < facts.pins.size())
        values = everyValue(facts.pins[static_cast<size_t>(pin)]);
    const int32_t value = values[random.below(static_cast<uint32_t>(values.size()))];
    return {delay, sep::PinUpdate, pick(random, Statuses), value, pin};
}

} // namespace

FuzzScript generateScript(const ModuleFacts& facts, uint32_t seed)
{
    Random random(seed);
    FuzzScript script;
    script.seed = seed;
    script.inputSeed = random.next();
    script.startTime = startTimeFrom(random);
    const int32_t described = static_cast<int32_t>(facts.pins.size());
    script.hostPins =
        described + (random.below(3) == 0 ? static_cast<int32_t>(random.below(3)) : 0);
    script.blockSize = pick(random, BlockSizes);
    script.sampleRate = pick(random, SampleRates);
    const std::vector<int32_t> pins = updatablePins(facts, script.hostPins);

    // A few requests before open now and then: process calls included.
    uint32_t beforeOpen = random.below(4) == 0 ? 1 + random.below(5) : 0;
    const uint32_t budget = 64 + random.below(3000); // frames
    const uint32_t most = 40 + random.below(200); // steps
    int32_t block = script.blockSize;
    uint32_t frames = 0;
    bool opened = false;
    while (frames < budget && script.steps.size() < most) {
        if (!opened && beforeOpen-- == 0) {
            script.steps.push_back({FuzzStep::Open});
            opened = true;
            block = script.blockSize; // open announces it
            continue;
        }
        FuzzStep step;
        const uint32_t roll = random.below(100);
        if (roll < 50) {
            step.kind = FuzzStep::Process;
            step.number = framesFrom(random, block);
            frames += static_cast<uint32_t>(step.number);
        } else if (roll < 80) {
            step.kind = FuzzStep::Queue;
            step.event = eventFrom(random, facts, pins, block);
        } else if (roll < 85) {
            step.kind = FuzzStep::Resume;
            step.number = random.below(2) == 0 ? 0 : static_cast<int32_t>(random.below(4 * 64));
            frames += static_cast<uint32_t>(step.number);
        } else if (roll < 90) {
            step.kind = FuzzStep::Idle;
        } else if (roll < 94) {
            step.kind = random.below(2) == 0 ? FuzzStep::DescribeModule : FuzzStep::DescribePin;
            step.number = static_cast<int32_t>(random.below(static_cast<uint32_t>(described) + 2));
        } else if (roll < 97) {
            if (random.below(3) == 0)
                script.steps.push_back(
                    {FuzzStep::SampleRate, 0, pick(random, OddSampleRates), ScriptEvent{}});
            step.kind = FuzzStep::SampleRate;
            step.rate = pick(random, SampleRates);
        } else {
            if (random.below(3) == 0)
                script.steps.push_back({FuzzStep::BlockSize, pick(random, OddBlockSizes)});
            step.kind = FuzzStep::BlockSize;
            // A host announces a size before open too, and only the last
            // one announced bounds the blocks.
            block = pick(random, BlockSizes);
            step.number = block;
        }
        script.steps.push_back(step);
    }
    if (!opened)
        script.steps.push_back({FuzzStep::Open});
    return script;
}

bool soundSampleRate(float rate) { return rate >= 1000.0f && rate <= 1e6f; }

bool soundBlockSize(int32_t frames) { return frames >= 1 && frames <= 65536; }

uint32_t scriptFrames(const FuzzScript& script)
{
    uint32_t frames = 0;
    for (const FuzzStep& step : script.steps) {
        if (step.kind == FuzzStep::Process || step.kind == FuzzStep::Resume)
            frames += static_cast<uint32_t>(step.number > 0 ? step.number : 0);
    }
    return frames;
}

uint32_t scriptRequests(const FuzzScript& script)
{
    uint32_t requests = 0;
    for (const FuzzStep& step : script.steps)
        requests += step.kind == FuzzStep::Open ? 4 : 1;
    return requests;
}

namespace {

const char* const StepWords[] = {"open", "process", "queue", "resume", "idle", "rate", "block",
    "describe-pin", "describe-module"};
constexpr size_t StepKinds = sizeof StepWords / sizeof StepWords[0];

} // namespace

std::string scriptText(const FuzzScript& script)
{
    std::ostringstream out;
    out << "fuzz-script 1 " << script.seed << ' ' << script.inputSeed << ' ' << script.startTime
        << ' ' << script.hostPins << ' ' << script.blockSize << ' '
        << bitsOfFloat(script.sampleRate) << '\n';
    for (const FuzzStep& step : script.steps) {
        out << StepWords[step.kind] << ' ' << step.number << ' ' << bitsOfFloat(step.rate) << ' '
            << step.event.timeStamp << ' ' << step.event.kind << ' ' << step.event.param1 << ' '
            << step.event.param2 << ' ' << step.event.param3 << '\n';
    }
    out << "end\n";
    return out.str();
}

FuzzScript parseScript(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    int version = 0;
    FuzzScript script;
    uint32_t rateBits = 0;
    if (!(in >> word >> version) || word != "fuzz-script" || version != 1 ||
        !(in >> script.seed >> script.inputSeed >> script.startTime >> script.hostPins >>
            script.blockSize >> rateBits))
        throw InputError("not a fuzz script: its first line is wrong");
    script.sampleRate = floatOfBits(rateBits);
    while (in >> word && word != "end") {
        size_t kind = 0;
        while (kind < StepKinds && word != StepWords[kind])
            ++kind;
        FuzzStep step;
        uint32_t bits = 0;
        if (kind == StepKinds ||
            !(in >> step.number >> bits >> step.event.timeStamp >> step.event.kind >>
                step.event.param1 >> step.event.param2 >> step.event.param3))
            throw InputError("not a fuzz script: a step reads \"" + word + "\"");
        step.kind = static_cast<FuzzStep::Kind>(kind);
        step.rate = floatOfBits(bits);
        script.steps.push_back(step);
    }
    if (word != "end")
        throw InputError("not a fuzz script: it has no end line");
    return script;
}

std::string describeStep(const FuzzStep& step)
{
    std::string text = StepWords[step.kind];
    switch (step.kind) {
    case FuzzStep::Process:
    case FuzzStep::Resume:
    case FuzzStep::BlockSize:
    case FuzzStep::DescribePin:
        return text + " " + std::to_string(step.number);
    case FuzzStep::SampleRate:
        return text + " " + formatDecimal(bitsOfFloat(step.rate));
    case FuzzStep::Queue:
        return text + " kind " + std::to_string(step.event.kind) + " " +
            std::to_string(step.event.param1) + " " + std::to_string(step.event.param2) + " " +
            std::to_string(step.event.param3) + " at +" +
            std::to_string(static_cast<int32_t>(step.event.timeStamp));
    default:
        return text;
    }
}

} // namespace modhost
