// What a failing comparison leaves the module's author: the session that
// shows the difference (session/FailingSession.h makes it), written where
// validate keeps such sessions, and the words its finding ends with, naming
// the seed and the file. keepFailingSession is the one place a check writes
// anything beside its report; what else a failure leaves (a picture of both
// runs) goes there too.
#pragma once

#include "checks/Check.h"
#include "harness/Comparison.h"
#include "harness/Session.h"
#include "session/SessionFile.h"

#include <string>

namespace modhost {

struct FailingComparison {
    const char* check; // the check's name, as --only takes it
    RecordedSession session; // the run that differs, what the other saw as expected
    // Both runs as the check compared them: what the module gave and what
    // it should have given.
    const ModuleFacts* facts = nullptr;
    Observed seen;
    Observed expected;
};

// Writes the comparison's session into the folder of kept sessions
// (validate --sessions; the system's temporary folder's modhost-sessions by
// default) as PARENT-CHECK-seedN.session, PARENT being the name of the
// library's folder, and answers its path; empty when there is nowhere to
// write it, `why` then saying so.
std::string keepFailingSession(
    const CheckContext& context, const FailingComparison& comparison, std::string& why);

// Writes the picture of both runs beside the session kept at `sessionPath`,
// as the same name ending in .svg: the session replayed against the library
// (session/SessionReplay.h's replayDrawn), so the session as it should go
// and the module's run over each other, marked where replay stops. Answers
// its path; empty when it cannot be made, `why` then saying so.
std::string keepFailingPicture(const CheckContext& context, const FailingComparison& comparison,
    const std::string& sessionPath, std::string& why);

// Writes the session and its picture and answers what the finding ends
// with: "; seed 1, session in PATH (modhost replay LIB PATH stops where the
// module differs), a picture of both runs in PICTURE".
std::string keepAndName(const CheckContext& context, const FailingComparison& comparison);

} // namespace modhost
