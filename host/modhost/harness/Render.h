// A render: one session driven from open to close through a script of
// stream inputs and pin updates, block by block as a host drives it. What
// happens is handed to observers as it happens (each block's inputs and
// outputs, each event queued, each call the module makes), so that writing
// the outputs, tracing and recording a session are observers of the same
// loop and nothing of a long render is kept.
#pragma once

#include "harness/Session.h"
#include "harness/Waveform.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modhost {

// The samples fed to one input stream.
struct StreamSource {
    enum Kind { Constant, Ramp, File, Wave } kind = Constant;
    float from = 0.0f; // Constant: the value; Ramp: the first frame's
    float to = 0.0f; // Ramp: the last frame's
    std::vector<float> samples; // File: every sample; the last one holds
    Waveform wave; // Wave: a sine, square, pulse train or noise

    // The sample at `frame` of a render of `frames` frames.
    float at(uint64_t frame, uint64_t frames) const;
};

struct RenderScript {
    uint64_t frames = 0; // 0 makes one process call of 0 frames
    std::map<int32_t, StreamSource> sources; // every input stream pin
    std::vector<ScriptEvent> events; // in time order, host times
};

// One process call: `frames` frames from the host's sample time `hostTime`,
// at `offset` in the session's stream buffers.
struct RenderBlock {
    uint32_t hostTime;
    int32_t offset;
    int32_t frames;
    uint64_t done; // frames rendered before this block
};

class RenderObserver {
public:
    virtual ~RenderObserver() = default;
    virtual void queued(const ScriptEvent&) { }
    // Before the process call: every input stream holds the block's samples.
    virtual void inputs(Session&, const RenderBlock&) { }
    // After it: every output stream holds what the module wrote.
    virtual void outputs(Session&, const RenderBlock&) { }
    // Every call the module makes to the host from open to close.
    virtual void hostCall(const StampedCall&) { }
};

// Settings for a session that renders: buffers of one block, calls not kept.
SessionSettings renderSettings(
    int32_t blockSize, float sampleRate, uint32_t startTime, int32_t hostPins);

// Opens `session` (made with renderSettings), queues the events, processes
// every block and closes it.
void render(
    Session& session, const RenderScript& script, const std::vector<RenderObserver*>& observers);

} // namespace modhost
