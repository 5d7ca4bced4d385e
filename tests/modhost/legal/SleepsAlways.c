/* Sleeps after every run: its output holds the Enumerated "value" and
 * changes only at an update, so once a run has found no event waiting it
 * asks the host to let it sleep, in every such run, however short. */
#include "Contract.h"

enum { ValuePin, OutPin, Pins };

typedef struct Module {
    Core core;
    int32_t value; /* default "0" */
    float* out;
} Module;

static int describePin(void* instance, int32_t index, PinDescription* pin)
{
    Module* module = instance;
    if (index == ValuePin)
        return describeAs(
            pin, &module->value, PinInput, Enumerated, "value", "0", "zero=0,one=1,two=2");
    if (index == OutPin)
        return describeAs(pin, &module->out, PinOutput, Stream, "value out", NULL, NULL);
    return 0;
}

static void runFrames(void* instance, int32_t offset, int32_t frames)
{
    Module* module = instance;
    if (module->out != NULL)
        fillFrames(module->out, offset, frames, (float)module->value);
    if (module->core.queue.head == NULL)
        callHost(&module->core, HostSleep, 0, 0, 0);
}

static void applyEvent(void* instance, const QueuedEvent* event)
{
    Module* module = instance;
    if (event->record.kind == PinUpdate && event->record.param3 == ValuePin)
        module->value = (int16_t)event->record.param2;
}

static const ModuleInfo Texts = {
    "Sleeps Always", "Legal Sleeps Always", "Asks to sleep after every run"};
static const ModuleClass Class = {&Texts, describePin, runFrames, applyEvent};

Descriptor* CDECL moduleMain(HostCallback host)
{
    return createModule(sizeof(Module), &Class, host);
}
