// The session a failing comparison keeps. A check that compares two runs
// finds the module doing one thing in one and another in the other; a
// session file holds one run and what the module should give in it, so
// that `modhost replay LIB FILE` stops at the first place it gives anything
// else. Such a file is made from the run that differs, recorded as it
// happened (its requests, its cuts, its buffers, its input), with what the
// other run saw written in as what should come back: its output samples and,
// where the check compares them, its calls.
//
// The patches here are the contract's, the same for every check: outputs by
// frame, the host's queue (no sleep request while events wait, opcode 10
// telling whether any do).
#pragma once

#include "harness/Session.h"
#include "session/SessionFile.h"

#include "host/HostInstance.h"

#include <functional>
#include <map>
#include <vector>

namespace modhost {

// Every request `run` makes of the instances it creates, one after another
// or two alive at once, with every sample and every call the module makes,
// as `record` writes them.
RecordedSession recordSession(const std::function<void()>& run);

// Every `again` spelt out as process calls of their own, so that each call
// can be given an expectation of its own.
void expandRepeats(RecordedSession& session);

// The process calls, in order, once their repeats are spelt out.
std::vector<SessionRequest*> processCalls(RecordedSession& session);

// Each output stream's samples over a process call, as `expected` holds
// them: the frames [offset, offset + frames) of the stream's samples over
// the whole session, `outputs` in the order of outputStreams(facts). The
// checks' sessions place each block at its frame in session-long buffers,
// so a call's offset is its frame in the session.
void expectOutputs(RecordedSession& session, const ModuleFacts& facts,
    const std::vector<std::vector<float>>& outputs);

// What the contract says of the module's queue, as far as the host knows
// it from the session's own `queue` and `process` lines: while any of the
// host's events is still queued, `idle` answers 0 and the process call
// before makes no sleep request; with none queued `idle` may answer either
// (a 0 says the module's own scheduled calls are pending), and a process
// call followed by an `idle` that answers 0 makes no sleep request either.
void expectQueueRules(RecordedSession& session);

// The calls made inside process calls whose opcode `compared` names, in
// order and with the same arguments as those of `expected`, whichever block
// each comes in: the k-th such call of the session becomes the k-th of
// `expected` where it stands, those past the end of `expected` are dropped
// and those `expected` has more are added to the last process call. The
// other calls (sleep requests, those whose number follows the runs) stay as
// they are, and so does a session whose compared calls already agree.
void expectCallsInOrder(RecordedSession& session, const std::vector<StampedCall>& expected,
    bool (*compared)(int32_t opcode));

// Each process call makes exactly the calls of `expected` whose block starts
// at its time, in their order: for runs whose blocks are cut alike, whose
// calls are compared block by block.
void expectCallsOfBlocks(RecordedSession& session, const std::vector<StampedCall>& expected);

// Whether the last process call asks to sleep.
void expectLastSleep(RecordedSession& session, bool asks);

// The first sleep request in the process call that holds host time
// `sample`: none before it, and one there if it has none.
void expectFirstSleepAt(RecordedSession& session, uint32_t sample);

// A call as a session file holds it.
RecordedCall recordedCall(const sephost::HostCall& call);

} // namespace modhost
