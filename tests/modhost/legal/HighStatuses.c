/* Statuses above 2. Every update of "level" is reported to the host as the
 * status of the output at the update's sample: 3 plus the status the update
 * came with, so 3, 4, 5 and on, which the contract lets through unchanged.
 * The output holds the level, which starts at its default, 1. */
#include "Contract.h"

enum { LevelPin, OutPin, Pins };

typedef struct Module {
    Core core;
    int32_t level;
    float* out;
} Module;

static int describePin(void* instance, int32_t index, PinDescription* pin)
{
    Module* module = instance;
    if (index == LevelPin)
        return describeAs(
            pin, &module->level, PinInput, Enumerated, "level", "1", "low=0,middle=1,high=2");
    if (index == OutPin)
        return describeAs(pin, &module->out, PinOutput, Stream, "level out", NULL, NULL);
    return 0;
}

static void runFrames(void* instance, int32_t offset, int32_t frames)
{
    Module* module = instance;
    if (module->out == NULL)
        return;
    fillFrames(module->out, offset, frames, (float)module->level);
}

static void applyEvent(void* instance, const QueuedEvent* event)
{
    Module* module = instance;
    if (event->record.kind != PinUpdate || event->record.param3 != LevelPin)
        return;
    module->level = (int16_t)event->record.param2;
    callHost(&module->core, HostStatus, OutPin, (int32_t)(3u + (uint32_t)event->record.param1),
        (intptr_t)module->core.clock);
}

static const ModuleInfo Texts = {
    "High Statuses", "Legal High Statuses", "Reports statuses above 2"};
static const ModuleClass Class = {&Texts, describePin, runFrames, applyEvent};

Descriptor* CDECL moduleMain(HostCallback host)
{
    Descriptor* descriptor = createModule(sizeof(Module), &Class, host);
    if (descriptor != NULL)
        ((Module*)descriptor->instance)->level = 1;
    return descriptor;
}
