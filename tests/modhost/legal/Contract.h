/* The host contract in plain C, as an author outside this project writes it
 * from the contract alone: the records of the host's 32-bit little-endian
 * layout, the opcodes both ways, and a queue of time-stamped events that
 * cuts each block at its events. No framework, no C++ runtime: each module
 * of this folder is one C file over this header and Plumbing.c, which holds the
 * two entries and the queue. */
#ifndef LEGAL_CONTRACT_H
#define LEGAL_CONTRACT_H

#include <stddef.h>
#include <stdint.h>

/* Every boundary function takes its arguments on the stack and the caller
 * removes them. A host may call with the stack aligned to 4 bytes only. */
#define CDECL __attribute__((cdecl, force_align_arg_pointer))

typedef intptr_t(__attribute__((cdecl)) * HostCallback)(
    void* descriptor, int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number);

/* What the host hands the module's dispatch entry (opcode, index, value,
 * pointer, float) and its process entry (offset, frames). */
typedef int32_t(__attribute__((cdecl)) * DispatchEntry)(
    void* descriptor, int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number);
typedef void(__attribute__((cdecl)) * ProcessEntry)(
    void* descriptor, int32_t offset, int32_t frames);

/* 108 bytes, inside the instance, written once when it is made. */
typedef struct Descriptor {
    uint32_t magic; /* 0x5345507B */
    DispatchEntry dispatch;
    uint32_t zero0[6];
    void* instance; /* the module's own: how the entries find the instance */
    uint32_t zero1;
    int32_t one; /* always 1 */
    ProcessEntry process;
    uint32_t zero2[15];
} Descriptor;

typedef char DescriptorIs108Bytes[sizeof(Descriptor) == 108 ? 1 : -1];

enum { PinInput = 0, PinOutput = 1 };
/* The data types: 2, 3 and 7 and above have no name and store nothing. */
enum { Enumerated = 0, Forwarded = 1, Boolean = 4, Stream = 5, Integer = 6 };
enum { Steady = 0, OneShot = 1, Streaming = 2 };

typedef struct PinDescription {
    void* variable; /* for a Stream pin, where the host writes the buffer's address */
    int32_t direction;
    int32_t dataType;
    const char* name;
    const char* defaultText; /* optional */
    const char* listText; /* optional: "NO=0,YES=1" */
    uint32_t spare[2]; /* neither written nor read */
} PinDescription;

typedef struct ModuleInfo {
    const char* name;
    const char* identifier;
    const char* about;
} ModuleInfo;

/* What the host queues with opcode 7; copied, never kept. */
typedef struct EventRecord {
    uint32_t timeStamp;
    int32_t kind; /* 0 pin update, 2 data event, others: nothing */
    int32_t param1; /* an update's status */
    int32_t param2; /* an update's value */
    int32_t param3; /* an update's pin index */
} EventRecord;

enum { PinUpdate = 0, DataEvent = 2 };

enum {
    RequestOpen = 0,
    RequestClose = 1,
    RequestSampleRate = 2,
    RequestBlockSize = 3,
    RequestDescribePin = 6,
    RequestQueueEvent = 7,
    RequestResume = 8,
    RequestDescribeModule = 9,
    RequestIsIdle = 10
};

enum {
    HostStatus = 0,
    HostQueryPin = 1,
    HostForward = 2,
    HostSampleTime = 3,
    HostPinOperation = 4,
    HostBufferStart = 8,
    HostSleep = 10,
    HostPinCount = 14
};

/* Times on the sample clock wrap at 2^32: the distance from one to another
 * orders them wherever the host's time line starts. */
static inline int32_t clockDistance(uint32_t from, uint32_t to) { return (int32_t)(to - from); }

/* The module's queue: the host's events and, marked `own`, the module's
 * own, in time-stamp order, equal stamps in the order they came. */
typedef struct QueuedEvent {
    EventRecord record;
    int own;
    struct QueuedEvent* next;
} QueuedEvent;

typedef struct EventQueue {
    QueuedEvent* head;
} EventQueue;

void queueEvent(EventQueue* queue, const EventRecord* record, int own);
/* resume: events the clock has passed are raised to it. */
void retimeEvents(EventQueue* queue, uint32_t clock);
void clearEvents(EventQueue* queue);

typedef void (*RunFrames)(void* module, int32_t offset, int32_t frames);
typedef void (*ApplyEvent)(void* module, const QueuedEvent* event);
/* One process call: `run` over the block's frames, cut at every event due
 * inside it, each applied (then released) between the frames before and
 * after it, with *clock at its time stamp; one due before the clock is
 * applied at once. A call of 0 frames applies every queued event. */
void processBlock(EventQueue* queue, uint32_t* clock, int32_t offset, int32_t frames, void* module,
    RunFrames run, ApplyEvent apply);

/* What makes one module of this folder: its texts, its pins, what it does
 * with a stretch of frames and with an event that falls due. */
typedef struct ModuleClass {
    const ModuleInfo* texts;
    /* 1 after filling the record for a described pin, else 0, writing nothing. */
    int (*describePin)(void* module, int32_t index, PinDescription* pin);
    RunFrames run;
    ApplyEvent apply;
} ModuleClass;

/* Fills a description and answers 1. A null default or list text is left
 * unwritten: the record keeps what its owner put there. */
int describeAs(PinDescription* pin, void* variable, int32_t direction, int32_t dataType,
    const char* name, const char* defaultText, const char* listText);

/* The frames [offset, offset + frames) of `out`: all `value`, or each the
 * input's frame times `scale` plus `added` (0 where there is no input). */
void fillFrames(float* out, int32_t offset, int32_t frames, float value);
void scaleFrames(
    float* out, const float* in, int32_t offset, int32_t frames, float scale, float added);

/* What every module of this folder holds first: its descriptor, the host's
 * callback, the sample clock and the queue. */
typedef struct Core {
    Descriptor descriptor;
    const ModuleClass* kind;
    HostCallback host;
    uint32_t clock;
    int opened; /* open has run: the clock is the host's */
    EventQueue queue;
} Core;

/* main's work: a zeroed module of `size` bytes whose Core comes first, its
 * descriptor filled; null when there is no memory for it. */
Descriptor* createModule(size_t size, const ModuleClass* kind, HostCallback host);
/* One call to the host, naming the instance by its descriptor; 0 without a
 * callback. */
intptr_t callHost(Core* core, int32_t opcode, int32_t index, int32_t value, intptr_t pointer);

/* The export: C keeps the name main for programs, so the function is
 * moduleMain, exported as main (the Linux symbol; the Windows export
 * table maps the name). */
#if defined(_WIN32)
#define EXPORTED_AS_MAIN
#else
#define EXPORTED_AS_MAIN __asm__("main")
#endif
__attribute__((visibility("default"))) Descriptor* CDECL moduleMain(
    HostCallback host) EXPORTED_AS_MAIN;

#endif
