/* The queue and the two entries every module of this folder shares. Each
 * event costs one allocation when it is queued and is released in the
 * process call that applies it: what the contract's own queue does, and a
 * warning, not an error, of the real-time rules. */
#include "Contract.h"

#include <stdlib.h>
#include <string.h>

void queueEvent(EventQueue* queue, const EventRecord* record, int own)
{
    QueuedEvent* event = malloc(sizeof *event);
    if (event == NULL)
        return;
    memcpy(&event->record, record, sizeof event->record);
    event->own = own;
    QueuedEvent** at = &queue->head;
    while (*at != NULL && clockDistance((*at)->record.timeStamp, record->timeStamp) >= 0)
        at = &(*at)->next;
    event->next = *at;
    *at = event;
}

void retimeEvents(EventQueue* queue, uint32_t clock)
{
    for (QueuedEvent* event = queue->head; event != NULL; event = event->next) {
        if (clockDistance(clock, event->record.timeStamp) < 0)
            event->record.timeStamp = clock;
    }
}

void clearEvents(EventQueue* queue)
{
    while (queue->head != NULL) {
        QueuedEvent* event = queue->head;
        queue->head = event->next;
        free(event);
    }
}

void processBlock(EventQueue* queue, uint32_t* clock, int32_t offset, int32_t frames, void* module,
    RunFrames run, ApplyEvent apply)
{
    int32_t left = frames > 0 ? frames : 0;
    while (queue->head != NULL) {
        QueuedEvent* event = queue->head;
        int32_t ahead = clockDistance(*clock, event->record.timeStamp);
        if (ahead < 0 || frames <= 0)
            ahead = 0;
        if (frames > 0 && ahead >= left)
            break; /* due at the block's end or later */
        if (ahead > 0) {
            run(module, offset, ahead);
            offset += ahead;
            left -= ahead;
            *clock += (uint32_t)ahead;
        }
        queue->head = event->next;
        apply(module, event);
        free(event);
    }
    if (left > 0 || frames <= 0)
        run(module, offset, left);
    *clock += (uint32_t)left;
}

int describeAs(PinDescription* pin, void* variable, int32_t direction, int32_t dataType,
    const char* name, const char* defaultText, const char* listText)
{
    pin->variable = variable;
    pin->direction = direction;
    pin->dataType = dataType;
    pin->name = name;
    if (defaultText != NULL)
        pin->defaultText = defaultText;
    if (listText != NULL)
        pin->listText = listText;
    return 1;
}

void fillFrames(float* out, int32_t offset, int32_t frames, float value)
{
    float* restrict to = out + offset;
    for (int32_t i = 0; i < frames; ++i)
        to[i] = value;
}

void scaleFrames(
    float* out, const float* in, int32_t offset, int32_t frames, float scale, float added)
{
    if (in == NULL) {
        fillFrames(out, offset, frames, added);
        return;
    }
    float* restrict to = out + offset;
    const float* restrict from = in + offset;
    for (int32_t i = 0; i < frames; ++i)
        to[i] = from[i] * scale + added;
}

intptr_t callHost(Core* core, int32_t opcode, int32_t index, int32_t value, intptr_t pointer)
{
    return core->host != NULL ? core->host(&core->descriptor, opcode, index, value, pointer, 0.0f)
                              : 0;
}

/* Every request but processing. Open and resume take the host's sample
 * time; queueing copies the record; opcode 10 says whether the queue is
 * empty, the module's own events included; close releases the instance.
 * Every other request answers 0 and reads nothing. */
static int32_t CDECL dispatch(
    void* descriptor, int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number)
{
    (void)value;
    (void)number;
    Core* core = ((Descriptor*)descriptor)->instance;
    switch (opcode) {
    case RequestOpen:
        core->clock = (uint32_t)callHost(core, HostSampleTime, 0, 0, 0);
        core->opened = 1;
        return 0;
    case RequestClose:
        clearEvents(&core->queue);
        free(core);
        return 1;
    case RequestDescribePin:
        return core->kind->describePin(core, index, (PinDescription*)pointer);
    case RequestQueueEvent:
        queueEvent(&core->queue, (const EventRecord*)pointer, 0);
        return 0;
    case RequestResume:
        core->clock = (uint32_t)callHost(core, HostSampleTime, 0, 0, 0);
        retimeEvents(&core->queue, core->clock);
        return 0;
    case RequestDescribeModule:
        *(ModuleInfo*)pointer = *core->kind->texts;
        return 1;
    case RequestIsIdle:
        return core->queue.head == NULL ? 1 : 0;
    default:
        return 0;
    }
}

static void CDECL process(void* descriptor, int32_t offset, int32_t frames)
{
    Core* core = ((Descriptor*)descriptor)->instance;
    processBlock(
        &core->queue, &core->clock, offset, frames, core, core->kind->run, core->kind->apply);
}

Descriptor* createModule(size_t size, const ModuleClass* kind, HostCallback host)
{
    Core* core = calloc(1, size);
    if (core == NULL)
        return NULL;
    core->descriptor.magic = 0x5345507B;
    core->descriptor.dispatch = dispatch;
    core->descriptor.instance = core;
    core->descriptor.one = 1;
    core->descriptor.process = process;
    core->kind = kind;
    core->host = host;
    return &core->descriptor;
}
