// What the fuzzer expects of one instance, worked out from the rules the
// module is built to, without any of its code: the settings the applied events
// imply, the event queue's order, the sample clock, and the delay time of each
// tempo sample.
#pragma once

#include <cstdint>
#include <deque>

namespace sepfuzz {

// The delay time for one tempo sample: 60 / tempo seconds per quarter note,
// times the note's length in quarter notes, over 100, carried out in double
// precision and rounded once; a dotted note adds half of that rounded result,
// rounded once more. Tempos not above zero (NaN included) give +0.0.
float expectedDelay(float tempo, uint16_t quantize, uint16_t dotted);

// An event as the host queued it (a host's kind-3 record carries no address).
struct QueuedEvent {
    uint32_t timeStamp;
    int32_t kind;
    int32_t param1;
    int32_t param2;
    int32_t param3;
};

class InstanceModel {
public:
    // Dispatcher opcode 0: the clock from the host, the list inputs back to
    // a half note, not dotted. The queue stays.
    void open(uint32_t hostTime);
    bool opened() const { return isOpen; }

    // Behind every queued event due at the same time or earlier, times
    // compared by their signed 32-bit distance; an event not earlier than
    // the last one goes straight to the end.
    void queue(const QueuedEvent& event);
    bool idle() const { return events.empty(); }

    // Dispatcher opcode 8: the clock from the host; events it has passed
    // move up to it.
    void resume(uint32_t hostTime);

    uint32_t clock() const { return sampleClock; }

    // One process call of `frames` frames (a negative count is 0): before
    // each frame every event at the head of the queue that is due (its time
    // at or before the frame's) is applied; with 0 frames every queued event
    // is. `frame(p, quantize, dotted)` is called for p = 0 .. frames-1 with
    // the settings in force for that frame.
    template <class FrameVisitor>
    void process(int32_t frames, FrameVisitor&& frame)
    {
        if (frames <= 0) {
            while (!events.empty())
                applyHead();
            return;
        }
        for (int32_t p = 0; p < frames; ++p) {
            while (!events.empty() && distance(sampleClock, events.front().timeStamp) <= 0)
                applyHead();
            frame(p, quantize, dotted);
            ++sampleClock;
        }
    }

private:
    static int32_t distance(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }
    void applyHead();

    bool isOpen = false;
    uint32_t sampleClock = 0;
    uint16_t quantize = 0;
    uint16_t dotted = 0;
    std::deque<QueuedEvent> events;
};

} // namespace sepfuzz
