// What the fuzzer expects of one instance, worked out from the rules the
// module is built to, without any of its code: the settings the applied events
// imply, the event queue's order, the sample clock, the delay time of each
// tempo sample, and the calls the module makes to the host (the output's
// status after every pin update, the sleep request once the inputs have been
// quiet for a block).
#pragma once

#include <sep/abi/Events.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace sepfuzz {

// The delay time for one tempo sample: 60 / tempo seconds per quarter note,
// times the note's length in quarter notes, over 100, carried out in double
// precision and rounded once; a dotted note adds half of that rounded result,
// rounded once more. Tempos not above zero (NaN included) give +0.0.
float expectedDelay(float tempo, uint16_t quantize, uint16_t dotted);

// A call the module makes to the host; the float argument is always 0.0.
struct ExpectedCall {
    int32_t opcode;
    int32_t index;
    int32_t value;
    int32_t pointer;
};

class InstanceModel {
public:
    // An instance made without a host callback calls nobody, and every host
    // answer reads 0.
    explicit InstanceModel(bool hostBound = true)
        : hasHost(hostBound)
    {
    }

    // Dispatcher opcode 0: asks the host for its sample time (the clock) and
    // its pin count; the table has the four described pins or the host's
    // count if larger and allocatable (the fuzzer's counts are either at most
    // a thousand or far beyond any 32-bit allocation). Every pin starts
    // steady, the list inputs go back to a half note, not dotted. The queue,
    // the routine and its count stay.
    void open(uint32_t hostTime, int32_t hostPinCount);
    bool opened() const { return isOpen; }

    // Dispatcher opcode 3, stored unchecked.
    void setBlockSize(int32_t frames) { blockSize = frames; }

    // The host calls of the requests since the last clearCalls, in order.
    const std::vector<ExpectedCall>& calls() const { return expectedCalls; }
    void clearCalls() { expectedCalls.clear(); }

    // Behind every queued event due at the same time or earlier, times
    // compared by their signed 32-bit distance; an event not earlier than
    // the last one goes straight to the end.
    void queue(const sep::EventRecord& event);
    bool idle() const { return events.empty(); }

    // Dispatcher opcode 8: asks the host for its sample time, the clock;
    // events it has passed move up to it.
    void resume(uint32_t hostTime);

    uint32_t clock() const { return sampleClock; }

    // One process call of `frames` frames (a negative count is 0): before
    // each frame every event at the head of the queue that is due (its time
    // at or before the frame's) is applied; with 0 frames every queued event
    // is. `frame(p, quantize, dotted)` is called for p = 0 .. frames-1 with
    // the settings in force for that frame. The frames between two frames
    // with events applied between them are one run of the module's routine;
    // a call of 0 frames is one run of 0 frames.
    template <class FrameVisitor> void process(int32_t frames, FrameVisitor&& frame)
    {
        if (frames <= 0) {
            while (!events.empty())
                applyHead();
            endRun(0);
            return;
        }
        int32_t runStart = 0;
        for (int32_t p = 0; p < frames; ++p) {
            while (!events.empty() && distance(sampleClock, events.front().timeStamp) <= 0) {
                if (p > runStart) {
                    endRun(p - runStart);
                    runStart = p;
                }
                applyHead();
            }
            frame(p, quantize, dotted);
            ++sampleClock;
        }
        endRun(frames - runStart);
    }

private:
    static int32_t distance(uint32_t from, uint32_t to) { return sep::clockDistance(from, to); }
    void applyHead();
    void endRun(int32_t frames);
    void hostCall(const ExpectedCall& call);

    bool hasHost;
    bool isOpen = false;
    uint32_t sampleClock = 0;
    uint16_t quantize = 0;
    uint16_t dotted = 0;
    std::deque<sep::EventRecord> events; // a host's deferred calls carry no address

    // Activity: the inputs' statuses, and whether the routine counts down to
    // the sleep request (from construction on it only converts).
    int32_t pinTable = 0;
    int32_t inputStatus[3] = {};
    int32_t blockSize = 1024;
    bool countingDown = false;
    int32_t countdown = 0;
    std::vector<ExpectedCall> expectedCalls;
};

} // namespace sepfuzz
