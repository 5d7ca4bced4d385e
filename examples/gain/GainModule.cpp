// A gain with a mute: "out" is "in" times "gain" percent, or silence while
// "mute" is on. The smallest complete module: its texts and pins are data,
// the base answers the host's questions about them and starts each pin's
// variable at its default text, and one routine does the work.
#include <sep/Entry.h>
#include <sep/ModuleBase.h>

#include <cstdint>

class GainModule : public sep::ModuleBase {
public:
    enum PinIndex : int32_t { InPin, GainPin, MutePin, OutPin, PinCount };

    explicit GainModule(sep::HostCallback callback)
        : ModuleBase(callback)
    {
        declareModule(Texts);
        declarePins(Pins);
        setProcessRoutine(&GainModule::applyGain);
    }

    // The base has given gainPercent and mute their default texts' values;
    // the factor follows from them.
    void open() override
    {
        ModuleBase::open();
        followPins();
    }

    // Writes exactly the frames [offset, offset + frames) it is given.
    void applyGain(int32_t offset, int32_t frames)
    {
        if (in == nullptr || out == nullptr)
            return; // no buffers connected yet
        for (int32_t i = offset; i < offset + frames; ++i)
            out[i] = in[i] * factor;
    }

    // The host may change the pins at any sample; the base has stored the
    // new value in its variable when this runs, so the factor follows it
    // from exactly that sample on.
    void onPinChange(sep::Pin&) override { followPins(); }

private:
    static const sep::ModuleInfo Texts;
    static const sep::PinRow Pins[PinCount];

    void followPins() { factor = mute ? 0.0f : static_cast<float>(gainPercent) / 100.0f; }

    const float* in = nullptr; // the host writes its buffers' addresses here
    float* out = nullptr;
    int32_t gainPercent = 0; // percent; Integer pin
    bool mute = false; // Boolean pin
    float factor = 0.0f; // what in is multiplied by
};

const sep::ModuleInfo GainModule::Texts = {
    "Gain", "Example Gain", "Example Gain 1.0 - a gain in percent with a mute"};

const sep::PinRow GainModule::Pins[PinCount] = {
    {"in", sep::PinInput, sep::bind<sep::Stream, &GainModule::in>},
    {"gain", sep::PinInput, sep::bind<sep::Integer, &GainModule::gainPercent>, "100"},
    {"mute", sep::PinInput, sep::bind<sep::Boolean, &GainModule::mute>, "0"},
    {"out", sep::PinOutput, sep::bind<sep::Stream, &GainModule::out>},
};

SEP_MODULE_ENTRY(GainModule)
