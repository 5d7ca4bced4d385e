// Plays a generated script against one instance, as one kind of host, with
// the catalogue's rules watching every host call and every answer:
//   - each call's opcode and arguments (checks/HostCallRules.h), and each
//     update of a Forwarded pin handed on in the process call that applies it;
//   - no sleep request while any of the host's events waits in the queue,
//     and none while opcode 10 then says the module's own are pending;
//   - opcode 10 answering 0 while any of the host's events waits.
// Which host plays it is the `FuzzHost`: the script's own cuts in the
// session's buffers, sleep requests ignored, is the reference; the others
// cut the blocks anew and move the buffers, or honour sleep requests, and
// must give what the reference gives.
//
// The queue's rules are judged only in a session that queued nothing before
// open: before open the module has no sample clock yet, so what it makes of
// the time stamps of those events is its own.
#pragma once

#include "fuzz/FuzzScript.h"

#include "base/Findings.h"
#include "checks/HostCallRules.h"
#include "harness/Comparison.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "session/SessionFile.h"

#include "host/HostInstance.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace modhost {

struct FuzzHost {
    // Each stretch of process calls between other requests cut anew, from
    // `cutSeed`, and every other call given buffers at other addresses.
    bool recut = false;
    uint32_t cutSeed = 0;
    // Stops calling process at a sleep request, holding each output at its
    // last value, until the next event, status change or resume.
    bool honourSleep = false;

    std::string name() const; // "the script's cuts", "cut anew, buffers moved", ...
};

// A stretch of session frames a host that honoured a sleep request did not
// process.
struct AsleepFrames {
    uint32_t from;
    uint32_t until;
    // The frames written last before, whose values the outputs hold: one
    // past it (0: none written yet, the outputs hold 0).
    uint32_t heldAfter = 0;
};

// What a rule broke, as the first finding says it.
struct FuzzFinding {
    const char* check = nullptr; // the check whose rule it is, as validate names it
    Finding finding;
    uint32_t sample = 0; // the host's sample time where it showed
};

class FuzzPlayer {
public:
    FuzzPlayer(sephost::MainFunction main, const ModuleFacts& facts, const FuzzScript& script,
        const FuzzHost& host);
    // An instance left unclosed calls no monitor as it goes.
    ~FuzzPlayer();
    FuzzPlayer(const FuzzPlayer&) = delete;
    FuzzPlayer& operator=(const FuzzPlayer&) = delete;

    // Every step, stopping at the first breach; then closes. False when main
    // gave no descriptor.
    bool play();
    // Every step but the last, and of a last process call what a host does
    // before it (the status changes it reaches queued, the streams connected
    // before open); no close. For the session of a crash or a hang in the
    // last step, whose request the caller writes as the host would make it.
    void playAllButLast();
    // Whether the streams are connected now.
    bool streamsConnected() const { return connected || opened; }

    // The first breach, when there was one.
    bool broke() const { return breach.check != nullptr; }
    const FuzzFinding& finding() const { return breach; }

    // What the host saw: every output stream over the session, frames
    // before open as 0 and frames left out asleep held at the last value
    // written; the calls made in process calls that the events tie
    // (tiedToEvents), outside the frames left asleep.
    Observed observed() const;
    // Frames processed before open, which no two hosts need agree on.
    uint32_t framesBeforeOpen() const { return beforeOpen; }
    const std::vector<AsleepFrames>& asleep() const { return slept; }
    uint32_t sleepRequests() const { return sleeps; }
    uint64_t requests() const { return made; }
    Session& session() { return *played; }
    const FuzzHost& host() const { return kind; }

private:
    void step(const FuzzStep& step);
    void process(int32_t frames);
    void processOne(int32_t frames);
    void queue(const ScriptEvent& event);
    void statusChangesUntil(uint32_t frame);
    void wake();
    void resume();
    // A request Session does not make itself, named for crash reports and
    // for the calls made in it.
    void named(SessionRequest::Kind kind, const std::function<void()>& make);
    void judge(const StampedCall& stamped);
    void breaks(const char* check, const std::string& what, const std::string& fix);

    const ModuleFacts& facts;
    const FuzzScript& script;
    FuzzHost kind;
    std::unique_ptr<Session> played;
    Findings hostCalls; // the host-calls rule's
    std::unique_ptr<HostCallJudge> callJudge;
    Random cuts;
    FuzzFinding breach;
    std::vector<ScriptEvent> pending; // the host's events no process call reached
    bool queueKnown = true; // nothing was queued before open
    bool opened = false;
    bool sleeping = false;
    uint32_t beforeOpen = 0;
    uint32_t sleeps = 0;
    uint64_t made = 0;
    const char* current = nullptr; // a request Session does not name itself
    std::vector<AsleepFrames> slept;
    std::vector<AsleepFrames> unprocessed; // frames a resume moved the clock past
    bool connected = false;
    uint32_t written = 0; // one past the last frame a process call wrote
    // Each input stream's status changes, and how many the host has told.
    struct StatusTrack {
        int32_t pin;
        std::vector<std::pair<uint32_t, int32_t>> changes; // session frame, status
        size_t told = 0;
    };
    std::vector<StatusTrack> statuses;
};

// The same script played by two hosts; the first difference of what the
// second saw from what the first saw, as a breach of the rule of `check`,
// the check whose rule says they agree (block-split for cuts and buffers,
// sleep for sleeping). False when they agree.
bool compareHosts(
    FuzzPlayer& reference, FuzzPlayer& other, const char* check, FuzzFinding& finding);

} // namespace modhost
