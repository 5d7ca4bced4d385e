// The shared memory between the bridge's shell (inside a 64-bit LV2 host)
// and its helper (a 32-bit process hosting the module). Both map the same
// memory file, which has no name: the shell makes it and hands the helper
// its descriptor. The layout is the same in both because every field is a
// fixed-width integer or a float, asserted below.
//
// One round trip: the shell writes the block's inputs and events and the
// frame count, raises `request` by one and wakes it; the helper processes
// the block, writes the outputs and `sleeping`, sets `answer` to `request`
// and wakes it. Each side first spins a little on the other's word, then
// waits on it with a futex (shared, not private: the two are different
// processes); a side wakes the other only when that one says it waits.
// Neither side takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sepbridge {

constexpr uint32_t ChannelMagic = 0x53424331; // "SBC1"
constexpr uint32_t ChannelVersion = 2;

// Frames per round trip: the shell splits a longer run into blocks of this
// many frames at most.
constexpr uint32_t MaximumFrames = 4096;
// Stream pins the bridge carries, inputs and outputs together.
constexpr uint32_t MaximumStreams = 256;
// Pin updates per round trip; the shell leaves out any beyond these.
constexpr uint32_t MaximumEvents = 1024;

// What the helper says of itself in `helperState`.
enum HelperState : uint32_t {
    HelperStarting = 0,
    HelperReady = 1, // the module is open and its streams connected
    HelperFailed = 2, // it could not load, create or open the module
    HelperCrashed = 3, // a fault in the module; the helper is gone
};

enum Command : uint32_t {
    CommandProcess = 1,
    CommandQuit = 2,
};

// The pin statuses the shell sends: a control port's value holds (Steady),
// an update from the atom port is by default a one-off (OneShot).
constexpr int32_t StatusSteady = 0;
constexpr int32_t StatusOneShot = 1;

// An event with this pin is a data event for the module: its `status` is
// the 32-bit word, the low 16 bits of its `value` the 16-bit word.
constexpr int32_t DataEventPin = -1;

// futex(2) operations, the same numbers on every Linux architecture.
constexpr int FutexWait = 0;
constexpr int FutexWake = 1;
// The bits the kernel sets in a robust futex word (`helperAlive`): the
// owner's thread id is in the low 30.
constexpr uint32_t FutexWaiters = 0x80000000u;
constexpr uint32_t FutexOwnerDied = 0x40000000u;
constexpr uint32_t FutexTidMask = 0x3fffffffu;

// How long each side spins on the other's word before it sleeps on it, in
// nanoseconds: the shell while the helper works, the helper after each
// answer (a host that splits a long run sends the next block at once).
constexpr long ShellSpinNanoseconds = 50000;
constexpr long HelperSpinNanoseconds = 50000;

// A pin update at a frame of the block.
struct PinUpdateEvent {
    uint32_t frame; // 0 to frames - 1 of the block it comes with
    int32_t pin; // pin index; DataEventPin: a data event
    int32_t status; // a PinStatus; a data event's 32-bit word
    int32_t value; // a data event's 16-bit word in the low bits
};

struct ChannelHeader {
    uint32_t magic; // ChannelMagic, written by the shell before the helper starts
    uint32_t version; // ChannelVersion
    // Set by the shell before the helper starts.
    float sampleRate; // Hz, announced to the module at open
    uint32_t blockSize; // frames, announced to the module at open; at most MaximumFrames
    uint32_t streamCount; // entries of streamPin in use
    int32_t streamPin[MaximumStreams]; // the pin each stream slot stands for
    // Written by the helper.
    uint32_t helperState; // a HelperState; the helper wakes `answer` when it changes
    uint32_t pinCount; // pins the module describes, once ready
    // Futex words; each is written by one side only.
    uint32_t request; // the shell's count of requests
    uint32_t answer; // the helper's: equal to request once the request is done
    // One request, written by the shell before it raises `request`.
    uint32_t command; // a Command
    uint32_t frames; // frames of this block, 1 to blockSize
    uint32_t heldFrames; // frames the shell held while the module slept since the last
                         // block; not 0: the module is resumed first
    uint32_t eventCount; // entries of events in use
    PinUpdateEvent events[MaximumEvents]; // in frame order
    // The answer, written by the helper before it sets `answer`.
    uint32_t sleeping; // 1: the module asked to sleep in this block
    // Set by each side, 1 just before it sleeps on the other's word and 0
    // when it wakes: the other side makes the wake-up call only when it is 1.
    uint32_t helperWaiting;
    uint32_t shellWaiting;
    // The scheduling of the host's audio thread, which the helper's
    // processing thread takes on where the system allows it: written by the
    // shell, then `schedulingSerial` raised; read by the helper before a block.
    int32_t schedulingPolicy; // SCHED_OTHER 0, SCHED_FIFO 1, SCHED_RR 2
    int32_t schedulingPriority; // 1 to 99 for SCHED_FIFO and SCHED_RR, else 0
    uint32_t schedulingSerial;
    uint32_t reserved;
    // A robust futex word the helper's processing thread owns while the
    // helper lives (its thread id; in the Linux helper the first word of a
    // robust mutex, which needs the 24 bytes on i386). When that thread ends,
    // however it ends, the kernel sets FutexOwnerDied in it and wakes the
    // shell, which waits on it beside `answer`. 0: the helper could not arm it.
    uint32_t helperAlive[8];
    // Written by the helper before it says HelperFailed: why, NUL-ended.
    char failureText[256];
};

static_assert(sizeof(PinUpdateEvent) == 16, "the same on both sides");
static_assert(offsetof(ChannelHeader, streamPin) == 20, "the same on both sides");
static_assert(offsetof(ChannelHeader, helperState) == 20 + 4 * MaximumStreams, "");
static_assert(offsetof(ChannelHeader, request) == 28 + 4 * MaximumStreams, "");
static_assert(offsetof(ChannelHeader, events) == 52 + 4 * MaximumStreams, "");
static_assert(
    offsetof(ChannelHeader, helperWaiting) == 56 + 4 * MaximumStreams + 16 * MaximumEvents, "");
static_assert(
    offsetof(ChannelHeader, helperAlive) == 80 + 4 * MaximumStreams + 16 * MaximumEvents, "");
static_assert(sizeof(ChannelHeader) == 368 + 4 * MaximumStreams + 16 * MaximumEvents, "");

// The streams follow the header, each MaximumFrames floats, in slot order:
// the channel holds as many as `streamCount` says.
constexpr size_t StreamsOffset = (sizeof(ChannelHeader) + 63) / 64 * 64;
constexpr size_t SlotBytes = sizeof(float) * MaximumFrames;
constexpr size_t channelBytes(uint32_t streamCount)
{
    return (StreamsOffset + SlotBytes * streamCount + 4095) / 4096 * 4096;
}

inline ChannelHeader* channelHeader(void* mapping) { return static_cast<ChannelHeader*>(mapping); }

inline float* streamSlot(void* mapping, uint32_t slot)
{
    return reinterpret_cast<float*>(static_cast<char*>(mapping) + StreamsOffset) +
        static_cast<size_t>(slot) * MaximumFrames;
}

// The futex words are read and written with acquire and release order, so
// that what one side wrote before raising its word is seen by the other.
inline uint32_t loadWord(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
inline void storeWord(uint32_t* word, uint32_t value)
{
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

// The two steps of a wake-up that is made only for a side that waits: the
// waiter raises its waiting word and then reads the other's word; the waker
// raises its word and then reads the waiting word. Sequentially consistent,
// so that one of the two sees the other's store and no wake-up is lost.
inline void storeWordThenFence(uint32_t* word, uint32_t value)
{
    __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}
inline uint32_t loadWordAfterFence(const uint32_t* word)
{
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}

// A pause for a spinning loop, kinder to the other hardware thread of a core.
inline void spinPause() { __builtin_ia32_pause(); }

} // namespace sepbridge
