/* Pins of the data types that have no name: codes 2, 3, 7 and one far
 * above. An update of such a pin stores nothing; the pin only carries its
 * status. The output is the sum of the statuses they hold, a OneShot
 * reading Steady again once it was applied. */
#include "Contract.h"

enum { Unnamed = 4, OutPin = Unnamed, Pins };

typedef struct Module {
    Core core;
    void* variables[Unnamed]; /* described, never read: a host may write what it likes */
    int32_t status[Unnamed];
    float* out;
} Module;

static const int32_t Codes[Unnamed] = {2, 3, 7, 1000};
static const char* const Names[Unnamed] = {"code 2", "code 3", "code 7", "code 1000"};

static int describePin(void* instance, int32_t index, PinDescription* pin)
{
    Module* module = instance;
    if (index < 0 || index >= Pins)
        return 0;
    if (index == OutPin)
        return describeAs(pin, &module->out, PinOutput, Stream, "sum of statuses", NULL, NULL);
    return describeAs(
        pin, &module->variables[index], PinInput, Codes[index], Names[index], NULL, NULL);
}

static void runFrames(void* instance, int32_t offset, int32_t frames)
{
    Module* module = instance;
    if (module->out == NULL)
        return;
    float sum = 0.0f;
    for (int32_t pin = 0; pin < Unnamed; ++pin)
        sum += (float)module->status[pin];
    fillFrames(module->out, offset, frames, sum);
}

static void applyEvent(void* instance, const QueuedEvent* event)
{
    Module* module = instance;
    const int32_t pin = event->record.param3;
    if (event->record.kind == PinUpdate && pin >= 0 && pin < Unnamed)
        module->status[pin] = event->record.param1 == OneShot ? Steady : event->record.param1;
}

static const ModuleInfo Texts = {
    "Unnamed Types", "Legal Unnamed Types", "Pins of data types 2, 3, 7 and 1000"};
static const ModuleClass Class = {&Texts, describePin, runFrames, applyEvent};

Descriptor* CDECL moduleMain(HostCallback host)
{
    return createModule(sizeof(Module), &Class, host);
}
