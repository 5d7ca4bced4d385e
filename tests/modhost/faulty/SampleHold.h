// A sample-and-hold: each time "trigger" crosses zero in the direction
// "edge" names, "out" takes the sample of "in" at that frame and holds it;
// while "hold" is on, the trigger is ignored. It is the module a new author
// writes first after a gain, and it keeps every rule: sample-hold is this
// module as it is, and passes every check.
//
// Its output moves only where the trigger crosses zero, so a fault in how it
// reads its trigger or judges its quiet shows only under a trigger that
// crosses zero: the faults built on it (kept-trigger-buffer,
// sleep-while-triggered, edge-default-mismatch) each passed every check while
// the checks fed their streams a positive ramp.
#pragma once

#include <sep/ModuleBase.h>

#include <cstdint>
#include <limits>

namespace faulty {

class SampleHoldModule : public sep::ModuleBase {
public:
    enum PinIndex : int32_t { InPin, TriggerPin, EdgePin, HoldPin, OutPin, PinCount };
    enum Edge : uint16_t { Rising, Falling };

    explicit SampleHoldModule(sep::HostCallback callback)
        : ModuleBase(callback)
    {
        declareModule(Texts);
        declarePins(Pins);
        setProcessRoutine(&SampleHoldModule::sampleAndHold);
    }

    // The base starts edge and hold at their default texts.
    void open() override
    {
        ModuleBase::open();
        held = 0.0f;
        last = NoSample;
        quiet = false;
        quietFrames = 0;
    }

    void sampleAndHold(int32_t offset, int32_t frames)
    {
        const float* triggers = triggerSamples();
        if (in == nullptr || triggers == nullptr || out == nullptr)
            return; // no buffers connected yet
        for (int32_t i = offset; i < offset + frames; ++i) {
            const float now = triggers[i];
            const bool crossed =
                edge == Falling ? last >= 0.0f && now < 0.0f : last <= 0.0f && now > 0.0f;
            if (crossed && !hold)
                held = in[i];
            last = now;
            out[i] = held;
        }
        afterRun(frames);
    }

    // Every input's status decides: while none streams, the module counts one
    // block size of frames down and then asks to sleep after every run that
    // finds the queue empty, as the tempo module does.
    void onPinChange(sep::Pin&) override
    {
        quiet = true;
        for (int32_t index = InPin; index <= HoldPin; ++index)
            quiet = quiet && pin(index).status() < sep::Streaming;
        quietFrames = blockSize();
    }

protected:
    // The trigger's samples in this call.
    virtual const float* triggerSamples() { return trigger; }

    void afterRun(int32_t frames)
    {
        if (!quiet)
            return;
        quietFrames = frames < quietFrames ? quietFrames - frames : 0;
        if (quietFrames == 0 && !hasPendingEvents())
            hostCall(sep::HostSleepRequest);
    }

    const float* in = nullptr; // the host writes its buffers' addresses here
    const float* trigger = nullptr;
    float* out = nullptr;
    uint16_t edge = Rising; // Enumerated pin
    bool hold = false; // Boolean pin
    float held = 0.0f;
    // The trigger's sample before the current frame; none yet after open, so
    // the first frame is no crossing.
    static constexpr float NoSample = std::numeric_limits<float>::quiet_NaN();
    float last = NoSample;
    bool quiet = false; // no input streams since the last input change
    int32_t quietFrames = 0; // left to count down before the module may sleep

private:
    static inline const sep::ModuleInfo Texts = {
        "Sample and hold", "Faulty Sample Hold", "Sample and hold 1.0 - holds in at each trigger"};
    static inline const sep::PinRow Pins[PinCount] = {
        {"in", sep::PinInput, sep::bind<sep::Stream, &SampleHoldModule::in>},
        {"trigger", sep::PinInput, sep::bind<sep::Stream, &SampleHoldModule::trigger>},
        {"edge", sep::PinInput, sep::bind<sep::Enumerated, &SampleHoldModule::edge>, "0",
            "rising=0,falling=1"},
        {"hold", sep::PinInput, sep::bind<sep::Boolean, &SampleHoldModule::hold>, "0"},
        {"out", sep::PinOutput, sep::bind<sep::Stream, &SampleHoldModule::out>},
    };
};

} // namespace faulty
