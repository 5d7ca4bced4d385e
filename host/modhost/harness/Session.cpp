#include "harness/Session.h"

#include "base/CallNames.h"
#include "harness/PinRoles.h"
#include "harness/Ramp.h"
#include "harness/Stimulus.h"
#include "sandbox/RunningCall.h"

#include <sep/abi/Events.h>

#include <algorithm>
#include <cstring>

namespace modhost {

namespace {

std::unique_ptr<sephost::HostInstance> createNoted(sephost::MainFunction main)
{
    noteRunningCall(CallMain);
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
    enter(CallOpen);
    instance->open();
    leave();
    opened = true;
    enter(CallSampleRate);
    instance->setSampleRate(settings.sampleRate);
    leave();
    enter(CallBlockSize);
    instance->setBlockSize(settings.blockSize);
    leave();
    connect();
}

void Session::connect()
{
    enter(CallConnect);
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
    enter(CallQueueEvent);
    instance->queueEvent(event.timeStamp, event.kind, event.param1, event.param2, event.param3);
    leave();
}

void Session::process(int32_t frames)
{
    instance->answers().sampleTime = hostTime();
    inProcess = true;
    blockStart = hostTime();
    blockEnd = blockStart + static_cast<uint32_t>(frames);
    request = CallProcess;
    noteRunningCall(request, blockStart, blockEnd, !opened);
    if (settings.answersBufferStart) {
        const uint32_t offset =
            settings.guarded ? settings.guardMargin : static_cast<uint32_t>(blockOffset());
        instance->answers().bufferStart =
            static_cast<intptr_t>(static_cast<int32_t>(blockStart - offset));
    }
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
    enter(CallResume);
    instance->resume();
    leave();
}

void Session::close()
{
    enter(CallClose);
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

} // namespace modhost
