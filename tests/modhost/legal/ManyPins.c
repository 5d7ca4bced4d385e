/* Many pins: 64 of them, an input stream, an output stream and 62 Boolean
 * switches. The output is the input plus the number of switches that are
 * on; every switch starts off. */
#include "Contract.h"

enum { InPin, OutPin, FirstSwitch, Pins = 64, Switches = Pins - FirstSwitch };

typedef struct Module {
    Core core;
    float* in; /* the host writes the buffers' addresses here */
    float* out;
    int on[Switches]; /* default "0" */
    int32_t onCount;
} Module;

#define S(n) "switch " #n
static const char* const SwitchNames[Switches] = {S(1), S(2), S(3), S(4), S(5), S(6), S(7), S(8),
    S(9), S(10), S(11), S(12), S(13), S(14), S(15), S(16), S(17), S(18), S(19), S(20), S(21), S(22),
    S(23), S(24), S(25), S(26), S(27), S(28), S(29), S(30), S(31), S(32), S(33), S(34), S(35),
    S(36), S(37), S(38), S(39), S(40), S(41), S(42), S(43), S(44), S(45), S(46), S(47), S(48),
    S(49), S(50), S(51), S(52), S(53), S(54), S(55), S(56), S(57), S(58), S(59), S(60), S(61),
    S(62)};
#undef S

static int describePin(void* instance, int32_t index, PinDescription* pin)
{
    Module* module = instance;
    if (index < 0 || index >= Pins)
        return 0;
    if (index == InPin)
        return describeAs(pin, &module->in, PinInput, Stream, "in", NULL, NULL);
    if (index == OutPin)
        return describeAs(pin, &module->out, PinOutput, Stream, "in plus switches on", NULL, NULL);
    return describeAs(pin, &module->on[index - FirstSwitch], PinInput, Boolean,
        SwitchNames[index - FirstSwitch], "0", NULL);
}

static void runFrames(void* instance, int32_t offset, int32_t frames)
{
    Module* module = instance;
    if (module->out == NULL)
        return;
    scaleFrames(module->out, module->in, offset, frames, 1.0f, (float)module->onCount);
}

static void applyEvent(void* instance, const QueuedEvent* event)
{
    Module* module = instance;
    const int32_t pin = event->record.param3;
    if (event->record.kind != PinUpdate || pin < FirstSwitch || pin >= Pins)
        return;
    int* on = &module->on[pin - FirstSwitch];
    const int now = event->record.param2 != 0;
    module->onCount += now - *on;
    *on = now;
}

static const ModuleInfo Texts = {"Many Pins", "Legal Many Pins", "64 pins\n62 of them switches"};
static const ModuleClass Class = {&Texts, describePin, runFrames, applyEvent};

Descriptor* CDECL moduleMain(HostCallback host)
{
    return createModule(sizeof(Module), &Class, host);
}
