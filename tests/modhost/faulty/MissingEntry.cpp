// A module built on the framework whose library forgot the line that defines
// its export, SEP_MODULE_ENTRY: it loads but has no main, and modhost says
// what is most likely missing.
#include <sep/ModuleBase.h>

#include <cstdint>

class ForgottenModule : public sep::ModuleBase {
public:
    explicit ForgottenModule(sep::HostCallback callback)
        : ModuleBase(callback)
    {
        declareModule(Texts);
        declarePins(Pins);
    }

private:
    static const sep::ModuleInfo Texts;
    static const sep::PinRow Pins[1];

    float* out = nullptr;
};

const sep::ModuleInfo ForgottenModule::Texts = {"Forgotten", "Forgotten Entry", "no main"};

const sep::PinRow ForgottenModule::Pins[1] = {
    {"out", sep::PinOutput, sep::bind<sep::Stream, &ForgottenModule::out>},
};
