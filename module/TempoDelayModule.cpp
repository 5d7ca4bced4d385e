#include "TempoDelayModule.h"

#include <cstddef>

namespace sep {

const ModuleInfo TempoDelayModule::Texts = {
    "Velmor",
    "Velmor Time",
    "Velmor Time 1.0 - tempo to delay time\n"
    "by the Velmor Time authors\n"
    "\n"
    "Web: https://velmor.example.org/\n"
    "E-mail: velmor@example.org\n"
    "\n"
    "Free for use in freely distributed productions,\n"
    "on condition that the author is credited.\n"
    "Use is entirely at your own risk; the author accepts\n"
    "no liability for any damage or loss it may cause.",
};

// A null text is a field describePin leaves as the caller wrote it. Each
// default text is its pin's starting value, which the base stores at open.
const PinRow TempoDelayModule::PinRows[DescribedPins] = {
    // name, direction, data type and field, default, list
    {"BPM", PinInput, bind<Stream, &TempoDelayModule::bpmBuffer>, "120"},
    {"quantize", PinInput, bindLowHalf<&TempoDelayModule::quantize>, "1",
        "1 note=0,1/2 note=1,1/4 note=2,1/8 note=3,1/16 note=4,1/32 note=5,1/64 note=6"},
    {"dotted", PinInput, bindLowHalf<&TempoDelayModule::dotted>, "0", "NO=0,YES=1"},
    {"delay time", PinOutput, bind<Stream, &TempoDelayModule::delayTimeBuffer>},
};

TempoDelayModule::TempoDelayModule(HostCallback callback)
    : ModuleBase(callback)
{
    declareModule(Texts);
    declarePins(PinRows);
    setProcessRoutine(&TempoDelayModule::convertBlock);
}

TempoDelayModule::~TempoDelayModule() = default;

// offsetof on a class with virtual functions is one the compiler supports
// for a class without virtual bases, with a warning that says it need not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void TempoDelayModule::assertFieldOrder()
{
    constexpr size_t first = offsetof(TempoDelayModule, bpmBuffer);
    static_assert(offsetof(TempoDelayModule, delayTimeBuffer) == first + 4, "");
    static_assert(offsetof(TempoDelayModule, sleepCountdown) == first + 8, "");
    static_assert(offsetof(TempoDelayModule, quantize) == first + 12, "");
    static_assert(offsetof(TempoDelayModule, dotted) == first + 16, "");
    static_assert(offsetof(TempoDelayModule, lastDelayTime) == first + 20, "");
    static_assert(offsetof(TempoDelayModule, noteFactor) == first + 24, "");
}
#pragma GCC diagnostic pop

// The base has started "quantize" and "dotted" at their default texts, in the
// low halves of their words as an update writes them; their upper halves,
// which nothing else writes, start at zero, and the conversion's own state
// starts over.
void TempoDelayModule::open()
{
    ModuleBase::open();
    quantize &= 0xFFFF;
    dotted &= 0xFFFF;
    lastDelayTime = 0.0f;
    noteFactor = 0.0f;
}

} // namespace sep
