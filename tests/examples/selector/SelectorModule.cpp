// Picks one of two input streams for its output, by an Enumerated choice,
// and can turn the picked signal upside down.
#include <sep/Entry.h>
#include <sep/ModuleBase.h>

#include <cstdint>

class SelectorModule : public sep::ModuleBase {
public:
    enum PinIndex : int32_t { APin, BPin, PickPin, InvertPin, OutPin, PinCount };
    enum Choice : uint16_t { PickA, PickB };

    explicit SelectorModule(sep::HostCallback callback)
        : ModuleBase(callback)
    {
        declareModule(Texts);
        declarePins(Pins);
        setProcessRoutine(&SelectorModule::select);
    }

    void open() override
    {
        ModuleBase::open();
        follow();
    }

    void select(int32_t offset, int32_t frames)
    {
        const float* in = pick == PickB ? b : a;
        if (in == nullptr || out == nullptr)
            return;
        for (int32_t i = offset; i < offset + frames; ++i)
            out[i] = in[i] * sign;
    }

    void onPinChange(sep::Pin&) override { follow(); }

private:
    static const sep::ModuleInfo Texts;
    static const sep::PinRow Pins[PinCount];

    void follow() { sign = invert ? -1.0f : 1.0f; }

    const float* a = nullptr;
    const float* b = nullptr;
    uint16_t pick = PickA;
    bool invert = false;
    float* out = nullptr;
    float sign = 1.0f;
};

const sep::ModuleInfo SelectorModule::Texts = {
    "Selector", "Selector", "Selector 1.0 - one of two streams, upside down or not"};

const sep::PinRow SelectorModule::Pins[PinCount] = {
    {"a", sep::PinInput, sep::bind<sep::Stream, &SelectorModule::a>},
    {"b", sep::PinInput, sep::bind<sep::Stream, &SelectorModule::b>},
    {"pick", sep::PinInput, sep::bind<sep::Enumerated, &SelectorModule::pick>, "0", "a=0,b=1"},
    {"invert", sep::PinInput, sep::bind<sep::Boolean, &SelectorModule::invert>, "0"},
    {"out", sep::PinOutput, sep::bind<sep::Stream, &SelectorModule::out>},
};

SEP_MODULE_ENTRY(SelectorModule)
