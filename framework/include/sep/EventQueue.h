// A module's time-stamped events: the queue in time-stamp order, the node
// around the host's record, the calls a module schedules for itself, and the
// spare nodes and calls kept for reuse. ModuleBase owns one queue; its block
// processor takes from it the events that fall due.
#pragma once

#include <sep/Visibility.h>
#include <sep/abi/Events.h>

#include <cstdint>

namespace sep {

class ModuleBase;

// A queued event: a copy of the host's record (or one the module made with
// scheduleCall) and the queue's link, which is the copy's alone and never read
// from a host's record.
struct TimedEvent : EventRecord {
    TimedEvent* next; // the next event due, at the same time stamp or later
};

static_assert(sizeof(TimedEvent) == TimedEventRecordSize + sizeof(TimedEvent*), "timed event size");

// A routine of the module that scheduleCall queued for a later sample time.
// Owned by the queue until its event is applied; invoked exactly once.
struct DeferredCall {
    using Routine = void (ModuleBase::*)();

    ModuleBase* object; // the module that scheduled it
    Routine routine; // called on object with no arguments

    SEP_LOCAL void invoke();
};

// Events in the order they fall due: along next the time stamps never
// decrease (as distances on the wrapping clock, clockDistance), and equal
// time stamps keep their arrival order.
//
// The process call applies events and deferred calls, and a host's audio
// thread must not wait on the allocator there: what has been applied goes to
// the spare lists, and queueing takes from them before it allocates. The
// spare lists hold at most as many events and deferred calls as were ever
// alive at once, queued or being applied.
//
// Not copyable: it owns its nodes. Every operation is for one caller at a
// time, as the host's calls into an instance are.
class EventQueue {
public:
    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Releases the events still queued (never applied), their deferred calls,
    // and the spare ones.
    SEP_LOCAL ~EventQueue();

    bool empty() const { return head == nullptr; }

    // Queues a copy of a host's record (its first 20 bytes). A
    // DeferredCallEvent from a host is kept without its address: a module
    // calls only what it scheduled itself. Nothing is queued when no node can
    // be had; the host's request answers the same either way.
    inline void push(const EventRecord& record);

    // Queues `call` for `timeStamp` as a DeferredCallEvent; nothing is queued
    // when the storage cannot be had.
    SEP_LOCAL void pushCall(uint32_t timeStamp, const DeferredCall& call);

    // The frames from `position` until the earliest event falls due, at most
    // `left`: 0 when it is due at `position` or was due before it, `left`
    // when it falls due at or after position + left. Only for a queue that is
    // not empty.
    int32_t framesBeforeHead(uint32_t position, int32_t left) const
    {
        const int32_t ahead = clockDistance(position, head->timeStamp);
        return ahead >= left ? left : (ahead > 0 ? ahead : 0);
    }

    // Unlinks the earliest event and hands it to the caller, who applies it
    // and then gives it back with recycle. Only for a queue that is not
    // empty. Whatever is pushed meanwhile takes its place in the order.
    inline TimedEvent* takeHead();

    // Keeps an applied event for the next push.
    inline void recycle(TimedEvent* applied);
    // Keeps an invoked deferred call for the next pushCall.
    SEP_LOCAL void recycleCall(DeferredCall* invoked);

    // Moves every event due before `time` up to `time`. The order stays
    // valid: no event left alone is due before `time`.
    SEP_LOCAL void raiseStale(uint32_t time);

private:
    inline TimedEvent* takeEvent();
    SEP_LOCAL static TimedEvent* allocateEvent();
    inline void insert(TimedEvent* node);
    SEP_LOCAL void insertBeforeTail(TimedEvent* node);
    SEP_LOCAL DeferredCall* takeCall();

    union SpareCall; // a DeferredCall's storage, linked while it is spare

    // The head first: it is the instance's eventQueue field to whoever reads
    // the module's fields in order.
    TimedEvent* head = nullptr; // due first; null when empty
    TimedEvent* tail = nullptr; // due last, so that in-order events append at once
    TimedEvent* spareEvents = nullptr; // applied nodes, linked by next
    SpareCall* spareCalls = nullptr; // invoked calls
};

// Defined here, so that the dispatch entries and the block processor inline
// what every queued event passes through.

inline TimedEvent* EventQueue::takeEvent()
{
    TimedEvent* node = spareEvents;
    if (node == nullptr)
        return allocateEvent();
    spareEvents = node->next;
    return node;
}

inline void EventQueue::recycle(TimedEvent* applied)
{
    applied->next = spareEvents;
    spareEvents = applied;
}

// Behind every node due at the same time or earlier, so that equal time
// stamps keep their arrival order. Hosts queue in time order, so the common
// case appends behind the tail without a walk.
inline void EventQueue::insert(TimedEvent* node)
{
    if (head == nullptr) {
        head = tail = node;
        return;
    }
    if (clockDistance(tail->timeStamp, node->timeStamp) >= 0) {
        tail->next = node;
        tail = node;
        return;
    }
    insertBeforeTail(node);
}

inline void EventQueue::push(const EventRecord& record)
{
    TimedEvent* node = takeEvent();
    if (node == nullptr)
        return;
    // Field by field: the host's record has only the first 20 bytes.
    node->timeStamp = record.timeStamp;
    node->kind = record.kind;
    node->param1 = record.param1;
    node->param2 = record.param2;
    // An address from the host is never called; such an event still cuts the
    // block and is consumed.
    node->param3 = record.kind == DeferredCallEvent ? 0 : record.param3;
    node->next = nullptr;
    insert(node);
}

inline TimedEvent* EventQueue::takeHead()
{
    TimedEvent* event = head;
    head = event->next;
    if (head == nullptr)
        tail = nullptr;
    return event;
}

} // namespace sep
