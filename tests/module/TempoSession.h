// One tempo module instance from the loaded library, opened and connected to
// host-owned buffers, with a view of the module's own fields.
//
// The field view is found the way a host finds the pin variables: through
// the addresses that describePin gives. The module's fields are laid out in a
// fixed order of 32-bit words (bpmBuffer, delayTimeBuffer, sleepCountdown,
// quantize, dotted, lastDelayTime, noteFactor), so the words that no pin names
// sit at fixed distances from those that do; the constructor checks that the
// described addresses agree with that order before anything relies on it.
#pragma once

#include "support/TestSupport.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/Pins.h>
#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include "module/TempoDelayModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace septest {

// The pin numbers and note lengths, as the module names them; the tests of
// the pin table and the worked results check what they stand for.
using Tempo = sep::TempoDelayModule;

// The module's own fields, by address, inside one instance.
struct TempoFields {
    float** bpmBuffer = nullptr;
    float** delayTimeBuffer = nullptr;
    int32_t* sleepCountdown = nullptr;
    int32_t* quantize = nullptr;
    int32_t* dotted = nullptr;
    float* lastDelayTime = nullptr;
    float* noteFactor = nullptr;
};

// Fills the view from the pins' variable addresses; fails the calling test
// when they do not follow the field order above.
inline TempoFields fieldsOf(sephost::HostInstance& host)
{
    TempoFields fields;
    sep::PinDescription pins[4] = {};
    for (int32_t index = Tempo::BpmPin; index <= Tempo::DelayTimePin; ++index) {
        if (!host.describePin(index, pins[index])) {
            ADD_FAILURE() << "pin " << index << " is not described";
            return fields;
        }
    }
    auto* words = static_cast<uint32_t*>(pins[Tempo::BpmPin].variableAddress);
    EXPECT_EQ(static_cast<void*>(words + 1), pins[Tempo::DelayTimePin].variableAddress);
    EXPECT_EQ(static_cast<void*>(words + 3), pins[Tempo::QuantizePin].variableAddress);
    EXPECT_EQ(static_cast<void*>(words + 4), pins[Tempo::DottedPin].variableAddress);
    fields.bpmBuffer = reinterpret_cast<float**>(words);
    fields.delayTimeBuffer = reinterpret_cast<float**>(words + 1);
    fields.sleepCountdown = reinterpret_cast<int32_t*>(words + 2);
    fields.quantize = reinterpret_cast<int32_t*>(words + 3);
    fields.dotted = reinterpret_cast<int32_t*>(words + 4);
    fields.lastDelayTime = reinterpret_cast<float*>(words + 5);
    fields.noteFactor = reinterpret_cast<float*>(words + 6);
    return fields;
}

// A host session: the instance is opened with the given block size, and its
// two stream pins are connected to `tempo` and `delay`, each `frames` long.
// The tempo buffer starts filled with `bpm`, the delay buffer with a value no
// conversion gives, so untouched samples show.
class TempoSession {
public:
    static constexpr float Untouched = -777.0f;

    explicit TempoSession(int32_t frames = 1024, int32_t blockSize = 1024, float bpm = 120.0f,
                          uint32_t startTime = 0)
        : host(moduleLibrary().main()), tempo(frames, bpm), delay(frames, Untouched)
    {
        host.answers().sampleTime = startTime;
        host.open();
        host.setBlockSize(blockSize);
        host.connectStream(Tempo::BpmPin, tempo.data());
        host.connectStream(Tempo::DelayTimePin, delay.data());
        fields = fieldsOf(host);
        host.clearCalls();
    }

    // One process call over the whole buffers.
    void processBlock() { host.process(0, static_cast<int32_t>(delay.size())); }

    std::vector<sephost::HostCall> statusCalls() const { return host.callsOf(sep::HostReportStatus); }
    std::vector<sephost::HostCall> sleepRequests() const
    {
        return host.callsOf(sep::HostSleepRequest);
    }

    sephost::HostInstance host;
    std::vector<float> tempo;
    std::vector<float> delay;
    TempoFields fields;
};

} // namespace septest
