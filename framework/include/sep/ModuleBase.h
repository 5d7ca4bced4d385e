// The base class of every module built on the framework. One instance is one
// module as the host sees it: it binds the host (callback and embedded
// descriptor), keeps the announced settings, the sample clock, the pin table,
// the event queue and the current process routine.
//
// Every virtual operation has a working default, so a ModuleBase on its own is
// a complete module with no pins that leaves its buffers untouched. A module
// describes itself and its pins (declareModule, declarePins), reacts to pin
// changes and picks its routine (setProcessRoutine).
//
// The life of an instance, in order:
//   1. main (SEP_MODULE_ENTRY) constructs it: the module's constructor
//      declares its texts and pins and picks its routine. No host call.
//   2. open (opcode 0): the base sets the sample clock from the host, builds
//      the pin table and starts each declared pin's variable at its default
//      text; the module's open then sets what else it starts with.
//   3. Any number of these, in any order, one at a time: settings (opcodes
//      2 and 3), descriptions (6 and 9), events queued (7), the idle query
//      (10), resume (8), and process calls. Each process call runs the
//      routine over the block in runs, applying the events that fall due
//      between them: onPinChange, onDataEvent and deferred calls run there.
//      Settings, events and even process calls may come before open: there
//      pin(i) is the inert pin (status Steady, operations that do nothing),
//      blockSize() reads 1024 and sampleRate() 44100 until announced, and the
//      clock reads 0.
//   4. close (opcode 1), then destruction: the pin table and every event
//      still queued are released; queued events are never applied.
// open may come again; each builds a new table.
//
// Inside a process call (the routine, onPinChange, onDataEvent, a deferred
// call) a module runs on the host's audio thread: it may call the host
// (sendStatus, the sleep request) but must not allocate, lock or make a
// system call. Everywhere else (construction, open, close, the descriptions,
// settings) it may allocate.
//
// Units: a sample rate in Hz (samples per second), block sizes, offsets and
// frame counts in frames, the sample clock and time stamps in samples on the
// host's time line, an unsigned 32-bit count that wraps.
//
// The host calls an instance one request at a time; nothing here takes a lock
// or shares state between instances.
#pragma once

#include <sep/EventQueue.h>
#include <sep/Pin.h>
#include <sep/PinTable.h>
#include <sep/Visibility.h>
#include <sep/abi/Descriptor.h>
#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <cstddef>
#include <cstdint>

namespace sep {

class ModuleBase {
public:
    // A per-run routine of the module: processes the frames [offset, offset +
    // frames) of the current process call's buffers, and writes exactly those.
    // Runs inside the process call, with sampleClock() at the time of frame
    // `offset`; `frames` is 0 only for a process call of 0 frames.
    using ProcessRoutine = void (ModuleBase::*)(int32_t offset, int32_t frames);

    // Stores the callback unexamined (null is allowed: every host call then
    // yields 0) and fills the descriptor. Makes no host call.
    SEP_LOCAL explicit ModuleBase(HostCallback callback);

    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;

    // ---- What a module overrides ----
    //
    // Every operation of the class that is virtual, in the fixed order hosts
    // of this ABI expect; that order interleaves two kinds. "Module:" marks
    // the operations a module overrides to be itself (describeModule,
    // describePin, onPinChange, open, the destructor, onDataEvent).
    // "Framework:" marks the machinery that runs every module; its defaults
    // are complete, and an override extends one by calling it.

    // Module: called by a pin's update, inside a process call, after the pin
    // stored the new status and value and before a OneShot status is reset.
    // sampleClock() reads the update's time stamp: the frames before it have
    // been processed, those from it on have not. A routine set here runs from
    // that frame on.
    virtual void onPinChange(Pin& pin);

    // Module: run by the dispatch entry after close, outside a process call.
    // Releases the pin table, the events still queued (never applied), their
    // deferred calls, and the applied ones kept for reuse.
    virtual ~ModuleBase();

    // Framework: the block processor; the process entry calls it once per
    // block of `frames` frames from buffer position `offset`. Runs the current
    // routine in runs cut at the events that fall due; the clock ends at its
    // start plus `frames`.
    virtual void processWithEvents(int32_t offset, int32_t frames);

    // Framework: the dispatcher's opcode table (sep/abi/DispatchOpcodes.h);
    // the dispatch entry calls it. For a class made by createModule that
    // keeps this one, the entry queues events itself, as this would.
    virtual int32_t dispatch(
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number);

    // Module: dispatcher opcode 0, outside a process call; may allocate and
    // call the host. The base sets the sample clock from the host (opcode 3),
    // builds the pin table from the described pins and the host's pin count
    // (opcode 14), and stores each declared pin's default text in its
    // variable. An override calls it first, then sets what else its module
    // starts with; one that forgets is completed by the dispatcher, whose
    // opcode 0 runs the base's after it, and so resets every declared pin's
    // variable to its default text over the module's own starting values.
    // After it sampleClock() reads the host's time.
    virtual void open();

    // Module: dispatcher opcode 1, just before the instance is destroyed;
    // outside a process call.
    virtual void close();

    // Framework: an unused slot, kept for the order of operations; nothing
    // calls it.
    virtual void spareHook(int32_t first, int32_t second);

    // Framework: dispatcher opcodes 2 and 3, stored as they come, unchecked,
    // and read back: the sample rate in Hz (44100 until announced), the block
    // size in frames (1024 until announced). Outside a process call.
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t frames);
    virtual float sampleRate() const;
    virtual int32_t blockSize() const;

    // Framework: called by the block processor for each event that falls due,
    // inside the process call, after the event left the queue and with the
    // clock at its time stamp.
    virtual void handleEvent(TimedEvent& event);

    // Module: dispatcher opcode 9, outside a process call: fills the host's
    // record; false writes nothing. The base answers from the texts given to
    // declareModule, so a module that declares its texts as data need not
    // override it.
    virtual bool describeModule(ModuleInfo* info);

    // Module: dispatcher opcode 6, and open: fills the record for pins 0 to
    // n-1 and answers true, the same each time; any other index writes nothing
    // and answers false. Outside a process call; it may come before open. The
    // base answers from the table given to declarePins, so a module that
    // declares its pins as data need not override it.
    virtual bool describePin(int32_t index, PinDescription* description);

    // Framework: dispatcher opcodes 5 and 4, requests this framework gives no
    // meaning: the pointer-sized argument is handed on and the base answers
    // false.
    virtual bool answerOpcode5(intptr_t argument);
    virtual bool answerOpcode4(intptr_t argument);

    // Framework: dispatcher opcode 8, the host waking a sleeping module: sets
    // the sample clock from the host and moves the events it has passed up to
    // it, so that they are applied before the next process call's first frame.
    virtual void resume();

    // Module: called by handleEvent for every DataEvent, inside a process
    // call, with sampleClock() at its time stamp.
    virtual void onDataEvent(uint32_t timeStamp, int32_t word, uint16_t shortWord);

    // ---- What the framework does for a module ----
    //
    // Called by a module's own code, by its pins and by the dispatcher; none
    // allocates but queueEvent and scheduleCall, and those only past the most
    // events the instance ever had alive at once.

    // The one way to call the host; 0 without calling when no callback is bound.
    // The host names the instance by its descriptor, never by the module's address.
    intptr_t hostCall(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
        float number = 0.0f)
    {
        if (hostCallback == nullptr)
            return 0;
        return hostCallback(&descriptor, opcode, index, value, pointer, number);
    }
    bool hasHost() const { return hostCallback != nullptr; }

    // The sample time of the frame being processed: in a routine, that of its
    // first frame (`offset`); in onPinChange, onDataEvent and a deferred call,
    // the event's time stamp; after open and resume, the host's time; after a
    // process call, its start plus its frames.
    uint32_t sampleClock() const { return clock; }
    void setSampleClock(uint32_t time) { clock = time; }

    // The block processor looks the routine up for every run, so a change made
    // while an event is applied takes effect from that event's frame on.
    template <class Module> void setProcessRoutine(void (Module::*routine)(int32_t, int32_t))
    {
        currentRoutine = static_cast<ProcessRoutine>(routine);
    }
    ProcessRoutine processRoutine() const { return currentRoutine; }

    // Makes `rows` the module's pins, row i describing pin i, for the base's
    // describePin. The table must live as long as the library (a static
    // const array of the module class); its rows are never copied.
    template <size_t Count> void declarePins(const PinRow (&rows)[Count])
    {
        static_assert(Count <= INT32_MAX, "a pin index is a signed 32-bit number");
        pinRows = rows;
        pinRowCount = static_cast<uint32_t>(Count);
    }

    // Makes `texts` the module's name, identifier and about text, for the
    // base's describeModule. Like the pin rows, a constant of the module class
    // that lives as long as the library; never copied.
    void declareModule(const ModuleInfo& texts) { moduleTexts = &texts; }

    // The pin at `index`. From open on, the table holds pinCount() pins: the
    // described ones, 0 to n-1, however many the host counts (0 or a negative
    // count included), and when the host counts more, copies of the last
    // described pin up to its count. Before open there is no table (pinCount()
    // is 0). For an index outside the table, before open included, this is the
    // instance's inert pin: its status reads Steady and its operations do
    // nothing (see Pin's constructor), so a routine may read and report its
    // pins in a process call that comes before open.
    Pin& pin(int32_t index)
    {
        return static_cast<uint32_t>(index) < static_cast<uint32_t>(pinTableSize) ? pins[index]
                                                                                  : inertPin;
    }
    int32_t pinCount() const { return pinTableSize; }

    // Whether an event is queued. A module asks the host to let it sleep
    // (hostCall(HostSleepRequest), from its routine) only when its output will
    // not change until an input does, and only while this is false: a queued
    // event needs the module awake to fall due.
    bool hasPendingEvents() const { return !eventQueue.empty(); }

    // Queues a copy of the host's record (its first 20 bytes), behind every
    // event with the same or an earlier time stamp. A DeferredCallEvent from
    // the host is kept without its address: the module calls only what it
    // scheduled itself.
    //
    // Applied events and deferred calls are kept by the instance and reused
    // here and by scheduleCall, so that the process call, which applies them,
    // never goes to the allocator. Queueing allocates only when more events
    // (or deferred calls) are alive at once, queued or being applied, than
    // ever before in the instance's life.
    void queueEvent(const EventRecord* record) { eventQueue.push(*record); }

    // Queues a call of one of the module's own routines for `timeStamp`, a
    // sample time; it runs once, inside the process call whose block holds it.
    template <class Module> void scheduleCall(uint32_t timeStamp, void (Module::*routine)())
    {
        eventQueue.pushCall(
            timeStamp, DeferredCall{this, static_cast<DeferredCall::Routine>(routine)});
    }

    ModuleDescriptor* descriptorAddress() { return &descriptor; }

private:
    // The tests' view of where each field lies in the instance.
    friend struct ModuleBaseLayout;

    SEP_LOCAL void noOpRoutine(int32_t offset, int32_t frames);
    SEP_LOCAL void openInstance();
    SEP_LOCAL void releasePinTable();

    // The module's fields in the order the ABI's layout fixes, from
    // hostCallback to eventQueue; a derived module's own follow eventQueue.
    HostCallback hostCallback; // the host's service function; may be null
    ModuleDescriptor descriptor; // what the host holds; lives and moves with the module
    float currentSampleRate; // samples per second, as last announced
    int32_t currentBlockSize; // frames, as last announced
    Pin* pins; // the pin table, one allocation; null before open
    int32_t pinTableSize; // its element count
    const PinRow* pinRows; // the declared pins; null when none were declared
    uint32_t pinRowCount; // their number
    const ModuleInfo* moduleTexts; // the declared texts; null when none were declared
    bool baseOpenRan; // set by the base's open, so that the dispatcher sees an override skip it
    Pin inertPin; // what pin() gives outside the table; never bound, so never changed
    uint32_t clock; // the sample clock, wrapping modulo 2^32
    ProcessRoutine currentRoutine; // run for every stretch of frames
    EventQueue eventQueue; // its head first; time stamps never decrease along next
};

// What every update passes through, defined here so that the block processor
// and the module's own code inline it.

inline void Pin::update(int32_t status, int32_t value)
{
    if (owner_ != nullptr)
        apply(status, value);
}

inline void Pin::apply(int32_t status, int32_t value)
{
    status_ = status;
    if (dataType_ == Forwarded)
        owner_->hostCall(HostForwardValue, index_, value);
    else
        store(value);
    owner_->onPinChange(*this);
    // Tested on the argument: a status the owner set during a OneShot
    // notification is overwritten, one set during any other is kept.
    if (status == OneShot)
        status_ = Steady;
}

inline intptr_t Pin::sendStatus(intptr_t time, int32_t status)
{
    return owner_ != nullptr ? owner_->hostCall(HostReportStatus, index_, status, time) : 0;
}

} // namespace sep
