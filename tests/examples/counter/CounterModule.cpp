// Counts triggers that come close together and opens a gate at every
// "every"-th one: each change of "trigger" on its chosen edge (off to on, or
// on to off) counts one; the count that reaches "every" starts again at 0 and
// opens "gate" for "length" frames. "count" shows the triggers counted since;
// it falls back to 0 "window" frames after the last trigger counted (0 or
// less: never). A data event sets the count to its word, forgotten as a
// trigger's is. The module reports, for both outputs, the highest status its
// inputs have, and asks to sleep once the gate is shut and the count has
// nothing left to forget.
#include <sep/Entry.h>
#include <sep/ModuleBase.h>

#include <cstdint>

class CounterModule : public sep::ModuleBase {
public:
    enum PinIndex : int32_t {
        TriggerPin,
        EdgePin,
        EveryPin,
        LengthPin,
        WindowPin,
        GatePin,
        CountPin,
        PinCount
    };
    enum Edge : uint16_t { Rising, Falling };

    explicit CounterModule(sep::HostCallback callback)
        : ModuleBase(callback)
    {
        declareModule(Texts);
        declarePins(Pins);
        setProcessRoutine(&CounterModule::render);
    }

    // open may come again: what the module keeps of its own starts afresh.
    void open() override
    {
        ModuleBase::open();
        wasOn = trigger;
        count = 0;
        gateOpen = false;
        remembering = false;
        reported = sep::Steady;
    }

    // Of several updates at one sample the last decides, so the trigger is
    // judged once that sample's updates are all applied: by a call scheduled
    // for this very sample, which falls due behind them.
    void onPinChange(sep::Pin& pin) override
    {
        if (pin.index() == TriggerPin)
            scheduleCall(sampleClock(), &CounterModule::judgeTrigger);
    }

    void onDataEvent(uint32_t timeStamp, int32_t word, uint16_t) override
    {
        settle(timeStamp);
        const uint32_t value = static_cast<uint32_t>(word);
        count = every > 0 ? value % static_cast<uint32_t>(every) : value;
        remember(timeStamp);
    }

    // The gate's end and the forgetting fall inside runs, at their very
    // frames, so the run needs no cut there and the host no event of the
    // module's own. Statuses change only with updates: a run that finds them
    // changed starts at the update's sample, wherever the host cuts its
    // blocks. Before open the pins read Steady, so nothing is reported there.
    void render(int32_t offset, int32_t frames)
    {
        int32_t highest = sep::Steady;
        for (int32_t i = TriggerPin; i < GatePin; ++i) {
            if (pin(i).status() > highest)
                highest = pin(i).status();
        }
        if (highest != reported) {
            pin(GatePin).sendStatus(static_cast<intptr_t>(sampleClock()), highest);
            pin(CountPin).sendStatus(static_cast<intptr_t>(sampleClock()), highest);
            reported = highest;
        }
        // In stretches over which both outputs hold, each up to the next
        // frame where the gate shuts or the count is forgotten.
        uint32_t time = sampleClock();
        const int32_t end = offset + frames;
        for (int32_t i = offset; i < end;) {
            settle(time);
            int32_t stretch = end - i;
            if (gateOpen && sep::clockDistance(time, gateEnd) < stretch)
                stretch = sep::clockDistance(time, gateEnd);
            if (remembering && sep::clockDistance(time, forgetAt) < stretch)
                stretch = sep::clockDistance(time, forgetAt);
            fill(gate, i, stretch, gateOpen ? 1.0f : 0.0f);
            fill(out, i, stretch, static_cast<float>(count));
            i += stretch;
            time += static_cast<uint32_t>(stretch);
        }
        settle(time);
        if (!gateOpen && !remembering && !hasPendingEvents())
            hostCall(sep::HostSleepRequest);
    }

private:
    static const sep::ModuleInfo Texts;
    static const sep::PinRow Pins[PinCount];

    // Runs with the clock at the sample of the trigger's last update.
    void judgeTrigger()
    {
        if (trigger == wasOn)
            return;
        wasOn = trigger;
        if (trigger != (edge == Rising))
            return;
        const uint32_t now = sampleClock();
        settle(now);
        ++count;
        remember(now);
        if (every <= 0 || count < static_cast<uint32_t>(every))
            return;
        count = 0;
        if (length > 0) {
            gateOpen = true;
            gateEnd = now + static_cast<uint32_t>(length);
        }
    }

    void remember(uint32_t time)
    {
        remembering = window > 0;
        forgetAt = time + static_cast<uint32_t>(window);
    }

    static void fill(float* buffer, int32_t from, int32_t frames, float value)
    {
        if (buffer == nullptr)
            return;
        for (int32_t i = from; i < from + frames; ++i)
            buffer[i] = value;
    }

    // What has run out by `time`, compared on the wrapping clock: after it,
    // an open gate and a remembered count lie ahead of `time`.
    void settle(uint32_t time)
    {
        if (gateOpen && sep::clockDistance(gateEnd, time) >= 0)
            gateOpen = false;
        if (remembering && sep::clockDistance(forgetAt, time) >= 0) {
            remembering = false;
            count = 0;
        }
    }

    bool trigger = false;
    uint16_t edge = Rising;
    int32_t every = 0;
    int32_t length = 0;
    int32_t window = 0;
    float* gate = nullptr;
    float* out = nullptr;

    bool wasOn = false; // the trigger as last judged
    uint32_t count = 0;
    bool gateOpen = false;
    uint32_t gateEnd = 0;
    bool remembering = false; // the count falls back to 0 at forgetAt
    uint32_t forgetAt = 0;
    int32_t reported = sep::Steady; // the status last sent for the outputs
};

const sep::ModuleInfo CounterModule::Texts = {"Counter", "Trigger Counter",
    "Trigger Counter 1.0 - a gate of a set length at every n-th of the triggers that come close "
    "together; a data event sets the count to its word"};

const sep::PinRow CounterModule::Pins[PinCount] = {
    {"trigger", sep::PinInput, sep::bind<sep::Boolean, &CounterModule::trigger>, "0"},
    {"edge", sep::PinInput, sep::bind<sep::Enumerated, &CounterModule::edge>, "0",
        "rising=0,falling=1"},
    {"every", sep::PinInput, sep::bind<sep::Integer, &CounterModule::every>, "4"},
    {"length", sep::PinInput, sep::bind<sep::Integer, &CounterModule::length>, "64"},
    {"window", sep::PinInput, sep::bind<sep::Integer, &CounterModule::window>, "44100"},
    {"gate", sep::PinOutput, sep::bind<sep::Stream, &CounterModule::gate>},
    {"count", sep::PinOutput, sep::bind<sep::Stream, &CounterModule::out>},
};

SEP_MODULE_ENTRY(CounterModule)
