/* No pins at all. It describes none, takes the host's events, applies them
 * when they fall due and processes nothing: there is no buffer to touch. */
#include "Contract.h"

typedef struct Module {
    Core core;
    uint32_t dataEvents; /* counted, and nothing else */
} Module;

static int describePin(void* instance, int32_t index, PinDescription* pin)
{
    (void)instance;
    (void)index;
    (void)pin;
    return 0;
}

static void runFrames(void* instance, int32_t offset, int32_t frames)
{
    (void)instance;
    (void)offset;
    (void)frames;
}

static void applyEvent(void* instance, const QueuedEvent* event)
{
    if (event->record.kind == DataEvent)
        ++((Module*)instance)->dataEvents;
}

static const ModuleInfo Texts = {"No Pins", "Legal No Pins", "A module with no pins"};
static const ModuleClass Class = {&Texts, describePin, runFrames, applyEvent};

Descriptor* CDECL moduleMain(HostCallback host)
{
    return createModule(sizeof(Module), &Class, host);
}
