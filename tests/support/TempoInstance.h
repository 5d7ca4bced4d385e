// One tempo module instance from the loaded library, driven the way a host
// drives it: opened with the host's answers of a TempoSetup, its two streams
// connected to buffers of this host, and a view of the module's own fields.
//
// The tempo buffer holds 120 BPM unless the setup says otherwise: at that
// tempo each note length gives a delay time easy to tell apart, so the output
// shows where in a block every change took effect. Every output position
// starts Unwritten.
#pragma once

#include "support/TestSupport.h"

#include "module/TempoDelayPins.h"

#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace septest {

// The pin numbers and note lengths, as the module names them; the tests of
// the pin table and the worked results check what they stand for.
using Tempo = sep::TempoDelayPins;

// Delay times at 120 BPM: a quarter note lasts 0.5 s, the output is seconds / 100.
constexpr float WholeAt120 = 0.02f;
constexpr float HalfAt120 = 0.01f; // the value open starts with: a half note, not dotted
constexpr float QuarterAt120 = 0.005f;
constexpr float EighthAt120 = 0.0025f;
constexpr float DottedQuarterAt120 = 0.0075f;

// What an unwritten output position holds: a NaN no conversion produces
// (a tempo that is not a number gives +0.0). Compare it by its bits.
constexpr uint32_t UnwrittenBits = 0x7FC0DEADu;
inline const float Unwritten = floatOf(UnwrittenBits);

// The module's own fields, by address, inside one instance. They are found
// the way a host finds the pin variables, through the addresses describePin
// gives; the words no pin names sit at fixed distances from those that do.
struct TempoFields {
    float** bpmBuffer = nullptr; // pin 0's variable
    float** delayTimeBuffer = nullptr; // pin 3's variable
    int32_t* sleepCountdown = nullptr;
    int32_t* quantize = nullptr; // pin 1's variable
    int32_t* dotted = nullptr; // pin 2's variable
    float* lastDelayTime = nullptr;
    float* noteFactor = nullptr;
};

// The fields' order: one 32-bit word each, from bpmBuffer on.
enum TempoFieldWord : int32_t {
    BpmBufferWord,
    DelayTimeBufferWord,
    SleepCountdownWord,
    QuantizeWord,
    DottedWord,
    LastDelayTimeWord,
    NoteFactorWord,
    TempoFieldWords,
};

// Fills the view from the pins' variable addresses; fails the calling test
// when the pins' variables do not follow the order above.
inline TempoFields fieldsOf(sephost::HostInstance& host)
{
    TempoFields fields;
    sep::PinDescription pins[Tempo::DescribedPins] = {};
    for (int32_t index = 0; index < Tempo::DescribedPins; ++index) {
        if (!host.describePin(index, pins[index])) {
            ADD_FAILURE() << "pin " << index << " is not described";
            return fields;
        }
    }
    auto* words = static_cast<uint32_t*>(pins[Tempo::BpmPin].variableAddress);
    EXPECT_EQ(
        static_cast<void*>(words + DelayTimeBufferWord), pins[Tempo::DelayTimePin].variableAddress);
    EXPECT_EQ(static_cast<void*>(words + QuantizeWord), pins[Tempo::QuantizePin].variableAddress);
    EXPECT_EQ(static_cast<void*>(words + DottedWord), pins[Tempo::DottedPin].variableAddress);
    fields.bpmBuffer = reinterpret_cast<float**>(words + BpmBufferWord);
    fields.delayTimeBuffer = reinterpret_cast<float**>(words + DelayTimeBufferWord);
    fields.sleepCountdown = reinterpret_cast<int32_t*>(words + SleepCountdownWord);
    fields.quantize = reinterpret_cast<int32_t*>(words + QuantizeWord);
    fields.dotted = reinterpret_cast<int32_t*>(words + DottedWord);
    fields.lastDelayTime = reinterpret_cast<float*>(words + LastDelayTimeWord);
    fields.noteFactor = reinterpret_cast<float*>(words + NoteFactorWord);
    return fields;
}

// What the host answers and hands over when the instance is made.
struct TempoSetup {
    int32_t frames = 64; // the length of both stream buffers
    uint32_t sampleTime = 0; // the host's clock at open
    float bpm = 120.0f; // every sample of the tempo buffer
    int32_t pinCount = 4; // the host's answer to open's pin count request
    std::optional<int32_t> blockSize; // announced after open; unset: never announced
};

class TempoInstance {
public:
    explicit TempoInstance(int32_t frames = 64, uint32_t sampleTime = 0, float bpm = 120.0f)
        : TempoInstance(setupOf(frames, sampleTime, bpm))
    {
    }

    explicit TempoInstance(const TempoSetup& setup)
        : host(moduleLibrary().main())
        , tempo(static_cast<size_t>(setup.frames), setup.bpm)
        , output(static_cast<size_t>(setup.frames), Unwritten)
    {
        host.answers().sampleTime = setup.sampleTime;
        host.answers().pinCount = setup.pinCount;
        host.open();
        if (setup.blockSize)
            host.setBlockSize(*setup.blockSize);
        EXPECT_TRUE(host.connectStream(Tempo::BpmPin, tempo.data()));
        EXPECT_TRUE(host.connectStream(Tempo::DelayTimePin, output.data()));
        fields = fieldsOf(host);
        host.clearCalls();
    }

    // One process call over the whole buffers (or the first `frames` of
    // them), after marking every output position Unwritten.
    void process(int32_t frames = -1)
    {
        for (float& value : output)
            value = Unwritten;
        host.process(0, frames < 0 ? static_cast<int32_t>(output.size()) : frames);
    }

    // The status messages (host opcode 0) as (time, status), in order; each
    // must be for the output pin with a float of 0.0.
    std::vector<std::pair<uint32_t, int32_t>> statusMessages() const
    {
        std::vector<std::pair<uint32_t, int32_t>> messages;
        for (const sephost::HostCall& call : host.callsOf(sep::HostReportStatus)) {
            EXPECT_EQ(Tempo::DelayTimePin, call.index);
            EXPECT_EQ(0u, bitsOf(call.number));
            messages.emplace_back(static_cast<uint32_t>(call.pointer), call.value);
        }
        return messages;
    }

    static TempoSetup setupOf(int32_t frames, uint32_t sampleTime, float bpm)
    {
        TempoSetup setup;
        setup.frames = frames;
        setup.sampleTime = sampleTime;
        setup.bpm = bpm;
        return setup;
    }

    std::vector<sephost::HostCall> statusCalls() const
    {
        return host.callsOf(sep::HostReportStatus);
    }
    std::vector<sephost::HostCall> sleepRequests() const
    {
        return host.callsOf(sep::HostSleepRequest);
    }

    sephost::HostInstance host;
    std::vector<float> tempo;
    std::vector<float> output;
    TempoFields fields;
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
        const size_t end =
            s + 1 < stretches.size() ? static_cast<size_t>(stretches[s + 1].from) : output.size();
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
