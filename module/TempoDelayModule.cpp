#include "TempoDelayModule.h"

namespace sep {
namespace {

const char ModuleName[] = "Velmor";
const char ModuleIdentifier[] = "Velmor Time";
const char AboutText[] = "Velmor Time 1.0 - tempo to delay time\n"
                         "by the Velmor Time authors\n"
                         "\n"
                         "Web: https://velmor.example.org/\n"
                         "E-mail: velmor@example.org\n"
                         "\n"
                         "Free for use in freely distributed productions,\n"
                         "on condition that the author is credited.\n"
                         "Use is entirely at your own risk; the author accepts\n"
                         "no liability for any damage or loss it may cause.";

const char BpmName[] = "BPM";
const char BpmDefault[] = "120";
const char QuantizeName[] = "quantize";
const char QuantizeDefault[] = "1";
const char QuantizeList[] =
    "1 note=0,1/2 note=1,1/4 note=2,1/8 note=3,1/16 note=4,1/32 note=5,1/64 note=6";
const char DottedName[] = "dotted";
const char DottedDefault[] = "0";
const char DottedList[] = "NO=0,YES=1";
const char DelayTimeName[] = "delay time";

} // namespace

// A null text is a field describePin leaves as the caller wrote it. The two
// list inputs are 32-bit fields whose low half their updates write; open sets
// the whole word.
const PinRow TempoDelayModule::PinRows[DescribedPins] = {
    // name, direction, data type and field, default, list
    {BpmName, PinInput, bind<Stream, &TempoDelayModule::bpmBuffer>, BpmDefault},
    {QuantizeName, PinInput, bindLowHalf<&TempoDelayModule::quantize>, QuantizeDefault,
        QuantizeList},
    {DottedName, PinInput, bindLowHalf<&TempoDelayModule::dotted>, DottedDefault, DottedList},
    {DelayTimeName, PinOutput, bind<Stream, &TempoDelayModule::delayTimeBuffer>},
};

TempoDelayModule::TempoDelayModule(HostCallback callback)
    : ModuleBase(callback)
{
    setProcessRoutine(&TempoDelayModule::convertBlock);
    declarePins(PinRows);
}

TempoDelayModule::~TempoDelayModule() = default;

// The whole 32-bit words are set, although pin updates later write only their
// low halves: a half note, not dotted, as the pins' default texts say.
void TempoDelayModule::open()
{
    ModuleBase::open();
    quantize = HalfNote;
    dotted = 0;
    lastDelayTime = 0.0f;
    noteFactor = 0.0f;
}

bool TempoDelayModule::describeModule(ModuleInfo* info)
{
    info->name = ModuleName;
    info->identifier = ModuleIdentifier;
    info->aboutText = AboutText;
    return true;
}

} // namespace sep
