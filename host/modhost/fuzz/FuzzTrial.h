// One trial of `modhost fuzz`: a script played by every kind of host, each
// with an instance of its own, one after another, the rules watching each:
// the reference (the script's cuts, sleep ignored), a host that cuts every
// stretch of blocks anew and moves the buffers between calls, and, when the
// module asked to sleep, a host that honours the request. The other two
// must see what the reference sees.
//
// It runs inside the trial's own process (sandbox/ChildProcess.h), so a
// crash or a hang ends that trial alone; what it found goes back to the
// parent as a check's result: the finding, its rule, and a message of
// numbers (trialMessage).
#pragma once

#include "fuzz/FuzzPlayer.h"
#include "fuzz/FuzzScript.h"

#include "base/Findings.h"
#include "session/SessionFile.h"

#include "host/HostInstance.h"

#include <cstdint>
#include <string>

namespace modhost {

struct TrialOutcome {
    bool broke = false;
    FuzzFinding finding;
    uint64_t requests = 0; // made of the module, every host's together
};

TrialOutcome runTrial(
    sephost::MainFunction main, const ModuleFacts& facts, const FuzzScript& script);

// The outcome as the child's result, and back. The message carries the
// requests made, the finding's check and its sample: "requests 120 check
// sleep sample 1064".
CheckResult trialResult(const TrialOutcome& outcome);
struct TrialReport {
    CheckResult result;
    uint64_t requests = 0;
    std::string check; // empty for a crash, a hang or a pass
    uint32_t sample = 0;
};
TrialReport readTrialResult(const CheckResult& result);

// The session that shows the trial's finding, which `modhost replay`
// reproduces: the run that broke a rule as it went; for a difference
// between two hosts the one that differs, with what the other saw written
// in as what should come back (session/FailingSession.h). Replay of a
// session that ends in a crash or a hang crashes or hangs at its last
// request: `upToLast` records every step but the last and then writes that
// one's request as the host makes it, with no answer.
struct FailingTrial {
    RecordedSession session;
    // Both sides of a difference, for its picture; empty otherwise.
    Observed seen;
    Observed expected;
    bool comparison = false;
};
FailingTrial failingTrial(sephost::MainFunction main, const ModuleFacts& facts,
    const FuzzScript& script, const TrialOutcome& outcome);
RecordedSession sessionUpToLast(
    sephost::MainFunction main, const ModuleFacts& facts, const FuzzScript& script);

} // namespace modhost
