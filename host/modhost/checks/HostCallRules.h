// The rules of every single call a module makes to the host, as a monitor:
// the host-calls check runs it over its script, and `modhost fuzz` over every
// call of every session it generates. A host serves the opcodes 0, 1, 2, 3,
// 4, 8, 10 and 14, each with the arguments its row fixes: a pin's index
// inside the pin table, zeros where the row has none, a float of 0.0 always,
// and for a status report (opcode 0) a time inside the frames of the process
// call it comes in. A Forwarded pin hands each update's value to the host
// (opcode 2) in the process call that applies it.
#pragma once

#include "base/Findings.h"
#include "harness/Session.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace modhost {

// Pins an update may name besides the value pins and input streams: every
// input Forwarded pin, and the pins the host counts past the described ones
// (up to `tablePins`), whose indices are the module's to name too.
std::vector<int32_t> forwardedAndCountedPins(const ModuleFacts& facts, int32_t tablePins);

class HostCallJudge {
public:
    // `tablePins`: the host's pin count, the indices a call may name.
    // Findings go to `findings` as breaches of the host-calls check's rule.
    HostCallJudge(const ModuleFacts& facts, int32_t tablePins, Findings& findings);

    // One call, its arguments against its opcode's row. Before open the
    // module has no sample clock yet: `clockKnown` false leaves a status
    // report's time unjudged.
    void judge(const StampedCall& stamped, bool clockKnown = true);

    // The host's view of the module's queue, `pending`: events in time-stamp
    // order, equal stamps in the order they came. `event` is queued at host
    // time `now`.
    static void enqueue(std::vector<ScriptEvent>& pending, const ScriptEvent& event, uint32_t now);
    // The events a process call of `frames` frames from host time `start`
    // applies, taken out of `pending` in the order it applies them: every
    // one due before its end (stale ones included), every one for a call of
    // 0 frames.
    static std::vector<ScriptEvent> applied(
        std::vector<ScriptEvent>& pending, uint32_t start, int32_t frames);

    // The calls `made` in one process call that ended at host time `end`,
    // against the updates of Forwarded pins among the events it `applied`:
    // each handed on once, in order, with its value.
    void judgeForwards(const std::vector<StampedCall>& made, size_t first,
        const std::vector<ScriptEvent>& applied, uint32_t end);

    uint32_t judged() const { return calls; }

private:
    void fail(const StampedCall& stamped, const std::string& why);

    const ModuleFacts& facts;
    const int32_t tablePins;
    Findings& findings;
    uint32_t calls = 0;
};

} // namespace modhost
