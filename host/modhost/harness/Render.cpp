#include "harness/Render.h"

#include <algorithm>

namespace modhost {

float StreamSource::at(uint64_t frame, uint64_t frames) const
{
    switch (kind) {
    case Ramp:
        // Computed in double from the frame so that long ramps do not drift.
        return frames <= 1 ? from
                           : static_cast<float>(from +
                                 (static_cast<double>(to) - from) * static_cast<double>(frame) /
                                     static_cast<double>(frames - 1));
    case File:
        return samples[static_cast<size_t>(std::min<uint64_t>(frame, samples.size() - 1))];
    case Wave:
        return wave.at(frame);
    default:
        return from;
    }
}

SessionSettings renderSettings(
    int32_t blockSize, float sampleRate, uint32_t startTime, int32_t hostPins)
{
    SessionSettings settings;
    settings.length = static_cast<uint32_t>(blockSize);
    settings.blockSize = blockSize;
    settings.sampleRate = sampleRate;
    settings.startTime = startTime;
    settings.hostPins = hostPins;
    settings.reuseOneBlock = true;
    settings.keepCalls = false;
    // Its recorded sessions, the golden ones among them, answer opcode 8
    // with 0 throughout.
    settings.answersBufferStart = false;
    return settings;
}

namespace {

void fillInputs(Session& session, const RenderScript& script, const RenderBlock& block)
{
    for (const auto& entry : script.sources) {
        float* buffer = session.stream(entry.first) + block.offset;
        for (int32_t i = 0; i < block.frames; ++i)
            buffer[i] = entry.second.at(block.done + static_cast<uint64_t>(i), script.frames);
    }
}

} // namespace

void render(
    Session& session, const RenderScript& script, const std::vector<RenderObserver*>& observers)
{
    session.onCall = [&observers](const StampedCall& call) {
        for (RenderObserver* observer : observers)
            observer->hostCall(call);
    };
    session.open();
    for (const ScriptEvent& event : script.events) {
        session.queue(event);
        for (RenderObserver* observer : observers)
            observer->queued(event);
    }
    const int32_t blockSize = session.sessionSettings().blockSize;
    uint64_t done = 0;
    do {
        const int32_t frames = static_cast<int32_t>(
            std::min<uint64_t>(static_cast<uint64_t>(blockSize), script.frames - done));
        const RenderBlock block{session.hostTime(), session.blockOffset(), frames, done};
        fillInputs(session, script, block);
        for (RenderObserver* observer : observers)
            observer->inputs(session, block);
        session.process(frames);
        for (RenderObserver* observer : observers)
            observer->outputs(session, block);
        done += static_cast<uint64_t>(frames);
    } while (done < script.frames);
    session.close();
    session.onCall = nullptr;
}

} // namespace modhost
