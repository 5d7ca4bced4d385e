/* A quiet timer of its own. Each update of "level" opens a gate for 600
 * frames, many of a check's blocks: the gate's end is an event the module
 * queues for itself, beside the host's. While it waits, opcode 10 answers 0
 * though the host has queued nothing; once it has fallen due and the gate
 * is shut, every run that finds the queue empty asks to sleep. */
#include "Contract.h"

enum { LevelPin, OutPin, Pins };
enum { Hold = 600 };

typedef struct Module {
    Core core;
    int32_t level; /* default "0" */
    int open;
    uint32_t gateEnd; /* the clock at which the latest gate shuts */
    float* out;
} Module;

static int describePin(void* instance, int32_t index, PinDescription* pin)
{
    Module* module = instance;
    if (index == LevelPin)
        return describeAs(
            pin, &module->level, PinInput, Enumerated, "level", "0", "off=0,low=1,high=2");
    if (index == OutPin)
        return describeAs(pin, &module->out, PinOutput, Stream, "gate", NULL, NULL);
    return 0;
}

static void runFrames(void* instance, int32_t offset, int32_t frames)
{
    Module* module = instance;
    if (module->out != NULL)
        fillFrames(module->out, offset, frames, module->open ? (float)module->level : 0.0f);
    if (!module->open && module->core.queue.head == NULL)
        callHost(&module->core, HostSleep, 0, 0, 0);
}

/* A later update moves the gate's end on, so an earlier end that falls due
 * finds the clock before it; one a resume delayed finds it past. */
static void applyEvent(void* instance, const QueuedEvent* event)
{
    Module* module = instance;
    if (event->own) {
        if (clockDistance(module->gateEnd, module->core.clock) >= 0)
            module->open = 0;
        return;
    }
    if (event->record.kind != PinUpdate || event->record.param3 != LevelPin)
        return;
    module->level = (int16_t)event->record.param2;
    module->open = 1;
    module->gateEnd = module->core.clock + Hold;
    const EventRecord end = {module->gateEnd, 0, 0, 0, 0};
    queueEvent(&module->core.queue, &end, 1);
}

static const ModuleInfo Texts = {
    "Own Timer", "Legal Own Timer", "A gate held by a timer of its own"};
static const ModuleClass Class = {&Texts, describePin, runFrames, applyEvent};

Descriptor* CDECL moduleMain(HostCallback host)
{
    return createModule(sizeof(Module), &Class, host);
}
