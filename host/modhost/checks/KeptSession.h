// What a failing comparison leaves the module's author: the session that
// shows the difference (session/FailingSession.h makes it), written where
// validate keeps such sessions, and the words its finding ends with, naming
// the seed and the file. keepFailingSession is the one place a check writes
// anything beside its report; what else a failure leaves (a picture of both
// runs) goes there too.
#pragma once

#include "checks/Check.h"
#include "session/Session.h"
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

// Writes the session and answers what the finding ends with: "; seed 1,
// session in PATH (modhost replay LIB PATH stops where the module differs)".
std::string keepAndName(const CheckContext& context, const FailingComparison& comparison);

} // namespace modhost
