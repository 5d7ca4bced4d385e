// A burst on demand: each data event from the host starts a burst on "out" at
// the level its word names (in thousandths), "length" frames long; between
// bursts "out" is silent and the module asks the host to let it sleep.
// Values that arrive on "thru" are handed on to the host unchanged.
//
// It shows what a module reaches beyond stream and value pins: a Forwarded
// pin, data events, a call it schedules for a later sample, and the sleep
// request.
#include <sep/Entry.h>
#include <sep/ModuleBase.h>

#include <cstdint>

class BurstModule : public sep::ModuleBase {
public:
    enum PinIndex : int32_t { LengthPin, ThruPin, OutPin, PinCount };

    explicit BurstModule(sep::HostCallback callback)
        : ModuleBase(callback)
    {
        declareModule(Texts);
        declarePins(Pins);
        setProcessRoutine(&BurstModule::render);
    }

    // The base starts length at its default text; no burst sounds yet.
    void open() override
    {
        ModuleBase::open();
        level = 0.0f;
        sounding = false;
    }

    // The block processor cuts the block at every event, so a run is all
    // burst or all silence.
    void render(int32_t offset, int32_t frames)
    {
        if (out != nullptr) {
            for (int32_t i = offset; i < offset + frames; ++i)
                out[i] = sounding ? level : 0.0f;
        }
        // A queued event (the end of a burst among them) may need the module
        // awake; the host wakes it for the next one it queues.
        if (!sounding && !hasPendingEvents())
            hostCall(sep::HostSleepRequest);
    }

    // Called with the clock at the event's time stamp.
    void onDataEvent(uint32_t timeStamp, int32_t word, uint16_t) override
    {
        if (length <= 0)
            return;
        level = static_cast<float>(word) / 1000.0f;
        sounding = true;
        burstEnd = timeStamp + static_cast<uint32_t>(length);
        scheduleCall(burstEnd, &BurstModule::endBurst);
    }

    // A later burst moves the end on, so an earlier end that falls due finds
    // the clock before it; one the host's resume delayed finds it past.
    void endBurst()
    {
        if (sep::clockDistance(burstEnd, sampleClock()) >= 0)
            sounding = false;
    }

private:
    static const sep::ModuleInfo Texts;
    static const sep::PinRow Pins[PinCount];

    int32_t length = 0; // frames per burst; Integer pin
    float* out = nullptr; // the host's output buffer
    float level = 0.0f;
    bool sounding = false;
    uint32_t burstEnd = 0; // sample-clock time at which the burst stops
};

const sep::ModuleInfo BurstModule::Texts = {
    "Burst", "Example Burst", "Example Burst 1.0 - a burst of a set length for each data event"};

// "thru" names no field: a Forwarded pin stores nothing.
const sep::PinRow BurstModule::Pins[PinCount] = {
    {"length", sep::PinInput, sep::bind<sep::Integer, &BurstModule::length>, "441"},
    {"thru", sep::PinInput, sep::bind<sep::Forwarded>, "0"},
    {"out", sep::PinOutput, sep::bind<sep::Stream, &BurstModule::out>},
};

SEP_MODULE_ENTRY(BurstModule)
