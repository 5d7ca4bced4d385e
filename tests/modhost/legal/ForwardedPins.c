/* Forwarded pins: an update of "send A" or "send B" stores nothing and hands
 * its value on to the host (host opcode 2) at the update's sample. The
 * output holds the value of the Enumerated "route". */
#include "Contract.h"

enum { SendA, SendB, Route, OutPin, Pins };

typedef struct Module {
    Core core;
    int32_t unused; /* what the Forwarded pins name: nothing is stored there */
    int32_t route; /* default "0" */
    float* out;
} Module;

static int describePin(void* instance, int32_t index, PinDescription* pin)
{
    Module* module = instance;
    switch (index) {
    case SendA:
    case SendB:
        return describeAs(pin, &module->unused, PinInput, Forwarded,
            index == SendA ? "send A" : "send B", "0", NULL);
    case Route:
        return describeAs(pin, &module->route, PinInput, Enumerated, "route", "0", "A=0,B=1");
    case OutPin:
        return describeAs(pin, &module->out, PinOutput, Stream, "route out", NULL, NULL);
    default:
        return 0;
    }
}

static void runFrames(void* instance, int32_t offset, int32_t frames)
{
    Module* module = instance;
    if (module->out == NULL)
        return;
    fillFrames(module->out, offset, frames, (float)module->route);
}

static void applyEvent(void* instance, const QueuedEvent* event)
{
    Module* module = instance;
    if (event->record.kind != PinUpdate)
        return;
    const int32_t pin = event->record.param3;
    if (pin == SendA || pin == SendB)
        callHost(&module->core, HostForward, pin, event->record.param2, 0);
    else if (pin == Route)
        module->route = (int16_t)event->record.param2; /* an Enumerated value is 16 bits */
}

static const ModuleInfo Texts = {"Forwarded", "Legal Forwarded", "Hands values on to the host"};
static const ModuleClass Class = {&Texts, describePin, runFrames, applyEvent};

Descriptor* CDECL moduleMain(HostCallback host)
{
    return createModule(sizeof(Module), &Class, host);
}
