/* Host calls 1, 4 and 8 in every run: before each stretch of frames it asks
 * whether its input pin is true (1) and where the input's buffer starts (8),
 * and after it tells the host the stretch on its output pin (4, the frames
 * as the value, the stretch's start as the time). How many runs a block
 * has follows the host's cuts, and so does the number of these calls. The
 * output is half the input. */
#include "Contract.h"

enum { InPin, OutPin, Pins };

typedef struct Module {
    Core core;
    float* in;
    float* out;
    intptr_t inputTrue; /* the host's last answers, kept for nothing else */
    intptr_t bufferStart;
} Module;

static int describePin(void* instance, int32_t index, PinDescription* pin)
{
    Module* module = instance;
    if (index != InPin && index != OutPin)
        return 0;
    if (index == InPin)
        return describeAs(pin, &module->in, PinInput, Stream, "in", "1", NULL);
    return describeAs(pin, &module->out, PinOutput, Stream, "half", NULL, NULL);
}

static void runFrames(void* instance, int32_t offset, int32_t frames)
{
    Module* module = instance;
    module->inputTrue = callHost(&module->core, HostQueryPin, InPin, 0, 0);
    module->bufferStart = callHost(&module->core, HostBufferStart, InPin, 0, 0);
    if (module->out != NULL)
        scaleFrames(module->out, module->in, offset, frames, 0.5f, 0.0f);
    callHost(&module->core, HostPinOperation, OutPin, frames, (intptr_t)module->core.clock);
}

static void applyEvent(void* instance, const QueuedEvent* event)
{
    (void)instance;
    (void)event; /* a stream's status changes nothing here */
}

static const ModuleInfo Texts = {
    "Host Queries", "Legal Host Queries", "Asks the host about its pins in every run"};
static const ModuleClass Class = {&Texts, describePin, runFrames, applyEvent};

Descriptor* CDECL moduleMain(HostCallback host)
{
    return createModule(sizeof(Module), &Class, host);
}
