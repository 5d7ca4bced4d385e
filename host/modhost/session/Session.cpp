#include "session/Session.h"

#include "sandbox/RunningCall.h"
#include "session/SessionFile.h"
#include "session/Stimulus.h"
#include "session/Trace.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace modhost {

namespace {

// Crash reports and findings name a request as a replay's do.
const char* callName(SessionRequest::Kind kind) { return requestKind(kind).callName; }

std::unique_ptr<sephost::HostInstance> createNoted(sephost::MainFunction main)
{
    noteRunningCall(callName(SessionRequest::Create));
    auto instance = std::make_unique<sephost::HostInstance>(main);
    noteNoCall();
    return instance;
}

} // namespace

Session::Session(sephost::MainFunction main, const SessionSettings& settings)
    : instance(createNoted(main))
    , settings(settings)
{
    if (!instance->created())
        return;
    instance->observer = [this](const sephost::HostCall& call) {
        const StampedCall stampedCall{call, inProcess, blockStart, blockEnd, request};
        if (this->settings.keepCalls)
            stamped.push_back(stampedCall);
        else
            instance->clearCalls();
        if (onCall)
            onCall(stampedCall);
    };
    enter("describe");
    moduleFacts = describeModule(*instance);
    leave();
    if (settings.reuseOneBlock)
        this->settings.length = static_cast<uint32_t>(settings.blockSize);
    buffers.resize(moduleFacts.pins.size());
    for (const PinFacts& pin : moduleFacts.pins) {
        if (pin.isStream())
            buffers[static_cast<size_t>(pin.index)].assign(
                this->settings.length + 2 * BufferMargin, 0.0f);
    }
}

void Session::enter(const char* name)
{
    request = name;
    noteRunningCall(name);
}

void Session::leave() { noteNoCall(); }

void Session::open()
{
    instance->answers().sampleTime = hostTime();
    instance->answers().pinCount = settings.hostPins;
    enter(callName(SessionRequest::Open));
    instance->open();
    leave();
    opened = true;
    enter(callName(SessionRequest::SampleRate));
    instance->setSampleRate(settings.sampleRate);
    leave();
    enter(callName(SessionRequest::BlockSize));
    instance->setBlockSize(settings.blockSize);
    leave();
    connect();
}

void Session::connect()
{
    enter(callName(SessionRequest::Connect));
    for (const PinFacts& pin : moduleFacts.pins) {
        if (pin.isStream())
            instance->connectStream(pin.index, stream(pin.index));
    }
    leave();
}

float* Session::stream(int32_t pin)
{
    return buffers[static_cast<size_t>(pin)].data() + BufferMargin;
}

std::vector<float> Session::streamCopy(int32_t pin) const
{
    const std::vector<float>& buffer = buffers[static_cast<size_t>(pin)];
    return std::vector<float>(buffer.begin() + BufferMargin, buffer.end() - BufferMargin);
}

void Session::fillInput(int32_t pin, const std::vector<float>& samples)
{
    float* target = stream(pin);
    for (size_t i = 0; i < samples.size() && i < settings.length; ++i)
        target[i] = samples[i];
}

void Session::fillOutputs(float value)
{
    for (const PinFacts& pin : moduleFacts.pins) {
        if (pin.isStream() && !pin.isInput()) {
            float* target = stream(pin.index);
            for (uint32_t i = 0; i < settings.length; ++i)
                target[i] = value;
        }
    }
}

void Session::fillRamps(uint32_t seed)
{
    for (const int32_t pin : inputStreams(moduleFacts))
        fillInput(pin,
            rampFor(moduleFacts.pins[static_cast<size_t>(pin)], settings.length,
                seed + static_cast<uint32_t>(pin)));
}

void Session::fillStimuli(uint32_t seed)
{
    for (const int32_t pin : inputStreams(moduleFacts))
        fillInput(pin,
            stimulusFor(moduleFacts.pins[static_cast<size_t>(pin)], settings.length,
                seed + static_cast<uint32_t>(pin))
                .samples);
}

std::vector<std::vector<float>> Session::outputCopies() const
{
    std::vector<std::vector<float>> copies;
    for (const int32_t pin : outputStreams(moduleFacts))
        copies.push_back(streamCopy(pin));
    return copies;
}

void Session::queue(const ScriptEvent& event)
{
    queued.push_back(event);
    enter(callName(SessionRequest::QueueEvent));
    instance->queueEvent(event.timeStamp, event.kind, event.param1, event.param2, event.param3);
    leave();
}

void Session::process(int32_t frames)
{
    instance->answers().sampleTime = hostTime();
    inProcess = true;
    blockStart = hostTime();
    blockEnd = blockStart + static_cast<uint32_t>(frames);
    request = callName(SessionRequest::Process);
    noteRunningCall(request, blockStart, blockEnd, !opened);
    if (settings.guarded) {
        processGuarded(frames);
    } else if (settings.moveBuffers && processCalls % 2 == 1) {
        processMoved(frames);
    } else {
        if (settings.moveBuffers)
            staleMovedInputs(frames);
        instance->process(blockOffset(), frames);
    }
    ++processCalls;
    noteNoCall();
    inProcess = false;
    cursor += static_cast<uint32_t>(frames);
    // A call of 0 frames applies every queued event at once.
    std::vector<ScriptEvent> left;
    for (const ScriptEvent& event : queued) {
        if (frames > 0 && sep::clockDistance(blockEnd, event.timeStamp) >= 0)
            left.push_back(event);
    }
    queued.swap(left);
}

// The block's frames are copied in and out of guarded buffers; the module
// sees the block at the offset of the margin.
void Session::processGuarded(int32_t frames)
{
    const size_t count = frames > 0 ? static_cast<size_t>(frames) : 0;
    const size_t margin = settings.guardMargin;
    std::vector<std::unique_ptr<GuardedBytes>> blocks;
    for (const PinFacts& pin : moduleFacts.pins) {
        if (!pin.isStream())
            continue;
        blocks.push_back(
            std::make_unique<GuardedBytes>((count + 2 * margin) * sizeof(float), settings.guardSide,
                "\"" + pin.name + "\" buffer (block at sample " + std::to_string(blockStart) +
                    ", margin " + std::to_string(margin) + ")"));
        float* buffer = static_cast<float*>(blocks.back()->data());
        std::memset(buffer, 0, (count + 2 * margin) * sizeof(float));
        std::memcpy(buffer + margin, stream(pin.index) + blockOffset(), count * sizeof(float));
        instance->connectStream(pin.index, buffer);
    }
    instance->process(static_cast<int32_t>(margin), frames);
    size_t next = 0;
    for (const PinFacts& pin : moduleFacts.pins) {
        if (!pin.isStream())
            continue;
        const float* buffer = static_cast<const float*>(blocks[next++]->data());
        if (!pin.isInput())
            std::memcpy(stream(pin.index) + blockOffset(), buffer + margin, count * sizeof(float));
        instance->connectStream(pin.index, stream(pin.index));
    }
}

namespace {

// What a host that reuses its buffers leaves in the set it did not hand
// over, at the frames of the block: not this block's input. -x differs from
// x wherever x is not 0 and crosses zero the other way, so a module that
// reads its input through an address of an earlier call gets other samples
// and other edges.
void staleInputs(std::vector<float>& other, const std::vector<float>& current, size_t start,
    size_t count, std::vector<float>* kept)
{
    if (kept != nullptr)
        kept->assign(other.begin() + start, other.begin() + start + count);
    for (size_t i = start; i < start + count; ++i)
        other[i] = -current[i];
}

} // namespace

// The block's frames of every stream are copied into the other buffers, the
// outputs' back; the session buffers are connected again afterwards. While
// the module works in the other set, the session buffers hold stale inputs
// at the block's frames, and the other way round.
void Session::processMoved(int32_t frames)
{
    if (movedBuffers.empty())
        movedBuffers = buffers;
    const size_t start = BufferMargin + static_cast<size_t>(blockOffset());
    const size_t count = frames > 0 ? static_cast<size_t>(frames) : 0;
    std::vector<std::vector<float>> keptInputs(buffers.size());
    for (const PinFacts& pin : moduleFacts.pins) {
        if (!pin.isStream())
            continue;
        std::vector<float>& from = buffers[static_cast<size_t>(pin.index)];
        std::vector<float>& to = movedBuffers[static_cast<size_t>(pin.index)];
        std::copy(from.begin() + start, from.begin() + start + count, to.begin() + start);
        if (pin.isInput())
            staleInputs(from, to, start, count, &keptInputs[static_cast<size_t>(pin.index)]);
        instance->connectStream(pin.index, to.data() + BufferMargin);
    }
    instance->process(blockOffset(), frames);
    for (const PinFacts& pin : moduleFacts.pins) {
        if (!pin.isStream())
            continue;
        const std::vector<float>& from = movedBuffers[static_cast<size_t>(pin.index)];
        std::vector<float>& to = buffers[static_cast<size_t>(pin.index)];
        if (pin.isInput()) {
            const std::vector<float>& kept = keptInputs[static_cast<size_t>(pin.index)];
            std::copy(kept.begin(), kept.end(), to.begin() + start);
        } else {
            std::copy(from.begin() + start, from.begin() + start + count, to.begin() + start);
        }
        instance->connectStream(pin.index, stream(pin.index));
    }
}

// A call in the session buffers while the other set exists: that set holds
// stale inputs at the block's frames.
void Session::staleMovedInputs(int32_t frames)
{
    if (movedBuffers.empty())
        return;
    const size_t start = BufferMargin + static_cast<size_t>(blockOffset());
    const size_t count = frames > 0 ? static_cast<size_t>(frames) : 0;
    for (const int32_t pin : inputStreams(moduleFacts))
        staleInputs(movedBuffers[static_cast<size_t>(pin)], buffers[static_cast<size_t>(pin)],
            start, count, nullptr);
}

void Session::skip(uint32_t frames) { cursor += frames; }

void Session::resume()
{
    instance->answers().sampleTime = hostTime();
    enter(callName(SessionRequest::Resume));
    instance->resume();
    leave();
}

void Session::close()
{
    enter(callName(SessionRequest::Close));
    if (instance->created())
        instance->close();
    leave();
}

bool learnFacts(sephost::MainFunction main, ModuleFacts& facts)
{
    sephost::HostInstance instance(main);
    if (!instance.created())
        return false;
    facts = describeModule(instance);
    return true;
}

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

namespace {

template <class Keep> std::vector<int32_t> pinsWhere(const ModuleFacts& facts, Keep keep)
{
    std::vector<int32_t> pins;
    for (const PinFacts& pin : facts.pins) {
        if (keep(pin))
            pins.push_back(pin.index);
    }
    return pins;
}

} // namespace

std::vector<int32_t> inputStreams(const ModuleFacts& facts)
{
    return pinsWhere(facts, [](const PinFacts& pin) { return pin.isStream() && pin.isInput(); });
}

std::vector<int32_t> outputStreams(const ModuleFacts& facts)
{
    return pinsWhere(facts, [](const PinFacts& pin) { return pin.isStream() && !pin.isInput(); });
}

std::vector<int32_t> valuePins(const ModuleFacts& facts)
{
    return pinsWhere(facts, [](const PinFacts& pin) { return pin.isInput() && !pin.isStream(); });
}

std::vector<int32_t> inputPins(const ModuleFacts& facts)
{
    std::vector<int32_t> pins = valuePins(facts);
    const std::vector<int32_t> streams = inputStreams(facts);
    pins.insert(pins.end(), streams.begin(), streams.end());
    return pins;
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

std::vector<int32_t> valuesFor(const PinFacts& pin)
{
    std::vector<int32_t> values;
    for (const PinChoice& choice : pin.choices)
        values.push_back(choice.value);
    if (values.empty())
        values = {0, 1, 3};
    return values;
}

std::vector<int32_t> everyValue(const PinFacts& pin)
{
    const uint32_t type = static_cast<uint32_t>(pin.dataType);
    if (type == sep::Boolean)
        return {0, 1};
    if (type == sep::Integer)
        return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, 1, 3};
    return valuesFor(pin);
}

std::vector<float> rampFor(const PinFacts& pin, uint32_t length, uint32_t seed)
{
    float centre = 120.0f;
    if (pin.hasDefault) {
        char* end = nullptr;
        const float parsed = std::strtof(pin.defaultText.c_str(), &end);
        if (end != pin.defaultText.c_str() && parsed > 0.0f && parsed < 1e6f)
            centre = parsed;
    }
    std::vector<float> samples(length);
    Random random(seed);
    for (uint32_t i = 0; i < length; ++i) {
        const double phase = length > 1 ? static_cast<double>(i) / (length - 1) : 0.0;
        samples[i] = static_cast<float>(centre * (0.5 + 1.5 * phase)) +
            static_cast<float>(random.below(8)) * 0.125f;
    }
    return samples;
}

int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t size = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < size; ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<int64_t>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<int64_t>(size);
}

std::string describeFrameDifference(const std::string& what, int64_t frame,
    const std::vector<float>& a, const std::vector<float>& b)
{
    char text[256];
    const size_t at = static_cast<size_t>(frame);
    std::snprintf(text, sizeof text, "%s: frame %lld differs: %.9g against %.9g", what.c_str(),
        static_cast<long long>(frame), at < a.size() ? static_cast<double>(a[at]) : 0.0,
        at < b.size() ? static_cast<double>(b[at]) : 0.0);
    return text;
}

} // namespace modhost
