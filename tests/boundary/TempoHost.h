// One tempo module instance from the loaded library, driven the way a host
// drives it: opened with a chosen sample time and pin count, its two streams
// connected to buffers of this host. The tempo input holds 120 BPM, at which
// each note length gives a delay time that is easy to tell apart, so the
// output shows where in a block every change took effect.
#pragma once

#include "support/TestSupport.h"

#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace septest {

enum TempoPin : int32_t { BpmPin = 0, QuantizePin = 1, DottedPin = 2, DelayTimePin = 3 };

enum Quantize : int32_t { WholeNote = 0, HalfNote = 1, QuarterNote = 2, EighthNote = 3 };

// Delay times at 120 BPM: a quarter note lasts 0.5 s, the output is seconds / 100.
constexpr float WholeAt120 = 0.02f;
constexpr float HalfAt120 = 0.01f;   // the value open starts with: a half note, not dotted
constexpr float QuarterAt120 = 0.005f;
constexpr float EighthAt120 = 0.0025f;
constexpr float DottedQuarterAt120 = 0.0075f;

// What an unwritten output position holds: a NaN no conversion produces.
constexpr uint32_t UnwrittenBits = 0x7FC0DEADu;
inline const float Unwritten = floatOf(UnwrittenBits);

class TempoHost {
public:
    // Creates and opens the instance; `frames` is the buffers' length.
    explicit TempoHost(uint32_t sampleTime = 0, int32_t pinCount = 4, int32_t frames = 64)
        : instance(moduleLibrary().main()),
          tempo(static_cast<size_t>(frames), 120.0f),
          output(static_cast<size_t>(frames), Unwritten)
    {
        instance.answers().sampleTime = sampleTime;
        instance.answers().pinCount = pinCount;
        instance.open();
        EXPECT_TRUE(instance.connectStream(BpmPin, tempo.data()));
        EXPECT_TRUE(instance.connectStream(DelayTimePin, output.data()));
        instance.clearCalls();
    }

    // One process call over the whole buffers (or the first `frames` of
    // them), after marking every output position unwritten.
    void process(int32_t frames = -1)
    {
        for (float& value : output)
            value = Unwritten;
        instance.process(0, frames < 0 ? static_cast<int32_t>(output.size()) : frames);
    }

    // The status messages (host opcode 0) as (time, status), in order; each
    // must be for pin 3 with a float of 0.0.
    std::vector<std::pair<uint32_t, int32_t>> statusMessages() const
    {
        std::vector<std::pair<uint32_t, int32_t>> messages;
        for (const sephost::HostCall& call : instance.callsOf(sep::HostReportStatus)) {
            EXPECT_EQ(DelayTimePin, call.index);
            EXPECT_EQ(0u, bitsOf(call.number));
            messages.emplace_back(static_cast<uint32_t>(call.pointer), call.value);
        }
        return messages;
    }

    sephost::HostInstance instance;
    std::vector<float> tempo;
    std::vector<float> output;
};

// A stretch of the output, from `from` up to the next stretch's start (or the
// end), that must hold `value` bit for bit.
struct Stretch {
    int32_t from;
    float value;
};

// Checks the whole output against the stretches; names the first position
// that differs.
inline void expectOutput(const std::vector<float>& output, const std::vector<Stretch>& stretches)
{
    for (size_t s = 0; s < stretches.size(); ++s) {
        const size_t end = s + 1 < stretches.size() ? static_cast<size_t>(stretches[s + 1].from)
                                                    : output.size();
        for (size_t p = static_cast<size_t>(stretches[s].from); p < end; ++p) {
            if (bitsOf(output[p]) != bitsOf(stretches[s].value)) {
                ADD_FAILURE() << "output[" << p << "] is " << output[p] << ", expected "
                              << stretches[s].value;
                return;
            }
        }
    }
}

} // namespace septest
