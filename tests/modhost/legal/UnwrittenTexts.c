/* Texts left unwritten where that is allowed: no pin writes a default or a
 * list text, so the host's record keeps what it held there; an Enumerated
 * pin without choices among them. Every value starts at 0. The output is
 * the input plus the three values. */
#include "Contract.h"

enum { InPin, OffsetPin, StepPin, FlagPin, OutPin, Pins };

typedef struct Module {
    Core core;
    float* in;
    int32_t offset; /* Integer */
    int32_t step; /* Enumerated, no choices named */
    int32_t flag; /* Boolean */
    float* out;
} Module;

/* Only the four fields a description must have: no default, no list. */
static int describePin(void* instance, int32_t index, PinDescription* pin)
{
    static const char* const Names[Pins] = {"in", "offset", "step", "flag", "sum"};
    static const int32_t Types[Pins] = {Stream, Integer, Enumerated, Boolean, Stream};
    Module* module = instance;
    void* const variables[Pins] = {
        &module->in, &module->offset, &module->step, &module->flag, &module->out};
    if (index < 0 || index >= Pins)
        return 0;
    return describeAs(pin, variables[index], index == OutPin ? PinOutput : PinInput, Types[index],
        Names[index], NULL, NULL);
}

static void runFrames(void* instance, int32_t offset, int32_t frames)
{
    Module* module = instance;
    if (module->out == NULL)
        return;
    const float added = (float)module->offset + (float)module->step + (float)module->flag;
    scaleFrames(module->out, module->in, offset, frames, 1.0f, added);
}

static void applyEvent(void* instance, const QueuedEvent* event)
{
    Module* module = instance;
    if (event->record.kind != PinUpdate)
        return;
    const int32_t value = event->record.param2;
    switch (event->record.param3) {
    case OffsetPin:
        module->offset = value;
        break;
    case StepPin:
        module->step = (int16_t)value;
        break;
    case FlagPin:
        module->flag = value != 0;
        break;
    default:
        break;
    }
}

static const ModuleInfo Texts = {
    "Unwritten Texts", "Legal Unwritten Texts", "No defaults\nno lists"};
static const ModuleClass Class = {&Texts, describePin, runFrames, applyEvent};

Descriptor* CDECL moduleMain(HostCallback host)
{
    return createModule(sizeof(Module), &Class, host);
}
