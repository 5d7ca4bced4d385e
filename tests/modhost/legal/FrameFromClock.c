/* Finds its frames from the clock, as the contract allows: once opened, each
 * run reads its input at (sample clock - the host's answer to opcode 8), the
 * position of the run's first frame in the buffer the host handed over,
 * instead of at the offset. Before open its clock is not yet the host's, so
 * it reads at the offset there. The output is the input less 1. */
#include "Contract.h"

enum { InPin, OutPin, Pins };

typedef struct Module {
    Core core;
    float* in;
    float* out;
} Module;

static int describePin(void* instance, int32_t index, PinDescription* pin)
{
    Module* module = instance;
    if (index == InPin)
        return describeAs(pin, &module->in, PinInput, Stream, "in", "0", NULL);
    if (index == OutPin)
        return describeAs(pin, &module->out, PinOutput, Stream, "less one", NULL, NULL);
    return 0;
}

static void runFrames(void* instance, int32_t offset, int32_t frames)
{
    Module* module = instance;
    if (module->out == NULL)
        return;
    if (module->in == NULL) {
        fillFrames(module->out, offset, frames, -1.0f);
        return;
    }
    int32_t at = offset;
    if (module->core.opened) {
        const uint32_t start = (uint32_t)callHost(&module->core, HostBufferStart, InPin, 0, 0);
        at = (int32_t)(module->core.clock - start);
    }
    for (int32_t i = 0; i < frames; ++i)
        module->out[offset + i] = module->in[at + i] - 1.0f;
}

static void applyEvent(void* instance, const QueuedEvent* event)
{
    (void)instance;
    (void)event; /* a stream's status changes nothing here */
}

static const ModuleInfo Texts = {
    "Frame From Clock", "Legal Frame From Clock", "Reads its input where the clock says"};
static const ModuleClass Class = {&Texts, describePin, runFrames, applyEvent};

Descriptor* CDECL moduleMain(HostCallback host)
{
    return createModule(sizeof(Module), &Class, host);
}
