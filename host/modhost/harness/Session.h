// The harness the checks drive a module with: one instance, session-long
// stream buffers (the host passes each block's position in them as the start
// offset), scripted events, and every call the module makes to the host
// stamped with the block it came in. Two sessions fed the same script must
// agree on everything recorded here, however their blocks are cut.
#pragma once

#include "harness/ModuleFacts.h"
#include "sandbox/GuardMemory.h"

#include "host/HostInstance.h"

#include <sep/abi/Events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace modhost {

// One event as the host queues it (dispatcher opcode 7): the wire's own
// record, its time stamp on the host's sample clock.
using ScriptEvent = sep::EventRecord;

struct StampedCall {
    sephost::HostCall call;
    bool inProcess; // made inside a process call
    uint32_t blockStart; // the host's sample time of that block's first frame
    uint32_t blockEnd;
    const char* request; // the request it came in: "open", "set sample rate", "process", ...
};

struct SessionSettings {
    uint32_t length = 0; // frames of every stream buffer
    int32_t blockSize = 64; // announced with dispatcher opcode 3
    float sampleRate = 44100.0f;
    uint32_t startTime = 0; // the host's sample time at open
    int32_t hostPins = 0; // the host's pin count at open
    // Buffers of one block that every process call starts at offset 0,
    // instead of session-long ones: memory stays flat however long the
    // session runs. `length` is then the block size.
    bool reuseOneBlock = false;
    // Keep every host call in calls(); off for long sessions, whose calls
    // only the onCall hook sees.
    bool keepCalls = true;
    // Each process call gets stream buffers of its frames and `guardMargin`
    // frames on either side, flush against an inaccessible page on
    // `guardSide`, so that an access further out on that side faults and
    // names the buffer.
    bool guarded = false;
    GuardSide guardSide = GuardSide::AgainstEnd;
    uint32_t guardMargin = 0;
    // Every other process call finds the stream pins connected to a second
    // set of buffers, at other addresses, holding the block's frames; the
    // set not handed over holds other input samples at those frames, as a
    // host that reuses its buffers leaves them. A module that works in a
    // buffer of an earlier call, not in the one its stream variable names
    // now, reads other input and gets its output lost. Not with `guarded`.
    bool moveBuffers = false;
    // Before each process call, the host's answer to opcode 8 becomes the
    // sample time of the first frame of the buffers it hands over (the
    // block's start less its offset), so that a module finding its frame
    // from the clock and that answer finds the block's. Off, the answer stays
    // what answers() holds (0 unless set), as render has always answered.
    bool answersBufferStart = true;
};

// Frames of slack before and after every session buffer: a module writing a
// little outside its block hits these, not the host's heap.
constexpr uint32_t BufferMargin = 64;

class Session {
public:
    Session(sephost::MainFunction main, const SessionSettings& settings);

    bool created() const { return instance->created(); }
    const ModuleFacts& facts() const { return moduleFacts; }
    sephost::HostInstance& host() { return *instance; }

    // Opens at the host's current time, announces rate and block size,
    // connects every stream pin to its session buffer. Input buffers keep
    // what the caller wrote into them.
    void open();
    // Connects every stream pin to its session buffer, as open does last; a
    // host may do so before open, to process before open.
    void connect();
    // Session buffer of a stream pin: `length` frames.
    float* stream(int32_t pin);
    std::vector<float> streamCopy(int32_t pin) const;
    // The pin's session buffer with its margins: BufferMargin frames, then
    // `length`, then BufferMargin.
    const std::vector<float>& wholeBuffer(int32_t pin) const
    {
        return buffers[static_cast<size_t>(pin)];
    }
    void fillInput(int32_t pin, const std::vector<float>& samples);
    void fillOutputs(float value); // e.g. a NaN pattern, to see unwritten frames
    // Every input stream a ramp (rampFor) over the whole session, seeded
    // with `seed` plus the pin's index.
    void fillRamps(uint32_t seed);
    // Every input stream through the stimulus families (stimulusFor, in
    // Stimulus.h) over the whole session, seeded with `seed` plus the pin's
    // index.
    void fillStimuli(uint32_t seed);
    // Every output stream's frames, in the order of outputStreams.
    std::vector<std::vector<float>> outputCopies() const;

    void queue(const ScriptEvent& event);
    // The host's view of the module's queue: the events it queued that no
    // process call has reached yet. A process call reaches every event due
    // before its end (stale ones included); resume removes nothing.
    size_t pending() const { return queued.size(); }

    // One process call of `frames` frames at the current position.
    void process(int32_t frames);
    // Moves the host's clock on without processing, as a sleeping module sees.
    void skip(uint32_t frames);
    void resume();
    void close();

    uint32_t position() const { return cursor; } // frames into the session
    uint32_t hostTime() const { return settings.startTime + cursor; }

    const std::vector<StampedCall>& calls() const { return stamped; }
    // Called for every host call from open on, as it is made.
    std::function<void(const StampedCall&)> onCall;

    const SessionSettings& sessionSettings() const { return settings; }
    // Where the next process call starts in the stream buffers.
    int32_t blockOffset() const
    {
        return settings.reuseOneBlock ? 0 : static_cast<int32_t>(cursor);
    }

private:
    // Around every request but process: names it for the stamps and for
    // fault and hang reports.
    void enter(const char* name);
    void leave();
    void processGuarded(int32_t frames);
    void processMoved(int32_t frames);
    void staleMovedInputs(int32_t frames);

    std::unique_ptr<sephost::HostInstance> instance;
    SessionSettings settings;
    ModuleFacts moduleFacts;
    std::vector<std::vector<float>> buffers; // per pin; empty for non-stream pins
    std::vector<std::vector<float>> movedBuffers; // the same, for moveBuffers
    uint32_t processCalls = 0;
    std::vector<ScriptEvent> queued;
    std::vector<StampedCall> stamped;
    uint32_t cursor = 0;
    bool inProcess = false;
    bool opened = false; // a fault in a process call before open says so
    uint32_t blockStart = 0;
    uint32_t blockEnd = 0;
    const char* request = "create";
};

// The facts of a fresh instance, which is closed again; false when main
// gives no descriptor.
bool learnFacts(sephost::MainFunction main, ModuleFacts& facts);

} // namespace modhost
