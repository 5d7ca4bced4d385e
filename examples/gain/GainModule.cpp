// A gain with a mute: "out" is "in" times "gain" percent, or silence while
// "mute" is on. The smallest complete module: its pins are a table, the base
// answers the host's questions about them, and one routine does the work.
#include <sep/Entry.h>
#include <sep/ModuleBase.h>

#include <cstdint>

class GainModule : public sep::ModuleBase {
public:
    enum PinIndex : int32_t { InPin, GainPin, MutePin, OutPin, PinCount };

    explicit GainModule(sep::HostCallback callback)
        : ModuleBase(callback)
    {
        declarePins(Pins);
        setProcessRoutine(&GainModule::applyGain);
    }

    // The starting values the pins' default texts promise.
    void open() override
    {
        ModuleBase::open();
        gainPercent = 100;
        mute = false;
        factor = 1.0f;
    }

    bool describeModule(sep::ModuleInfo* info) override
    {
        info->name = "Gain";
        info->identifier = "Example Gain";
        info->aboutText = "Example Gain 1.0 - a gain in percent with a mute";
        return true;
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
    void onPinChange(sep::Pin&) override { factor = mute ? 0.0f : gainPercent / 100.0f; }

private:
    static const sep::PinRow Pins[PinCount];

    const float* in = nullptr; // the host writes its buffers' addresses here
    float* out = nullptr;
    int32_t gainPercent = 100; // Integer pin: all 32 bits
    bool mute = false; // Boolean pin: one byte, 1 when the value is not 0
    float factor = 1.0f;
};

const sep::PinRow GainModule::Pins[PinCount] = {
    {"in", sep::PinInput, sep::bind<sep::Stream, &GainModule::in>},
    {"gain", sep::PinInput, sep::bind<sep::Integer, &GainModule::gainPercent>, "100"},
    {"mute", sep::PinInput, sep::bind<sep::Boolean, &GainModule::mute>, "0"},
    {"out", sep::PinOutput, sep::bind<sep::Stream, &GainModule::out>},
};

SEP_MODULE_ENTRY(GainModule)
