// Runs one check in a process of its own, so that a module that crashes or
// hangs ends that check alone. On Linux the child is a fork of modhost; on
// Windows it is a new modhost.exe started with --child (CreateProcess), as
// Wine runs both. The child reports on a pipe, one line per fact:
//
//   modhost-fault guard TEXT   a fault in a guard page (the check fails)
//   modhost-fault crash TEXT   any other fault (the check crashed)
//   modhost-result VERDICT MESSAGE
//
// Messages have their line feeds written as "\n".
#pragma once

#include "checks/Check.h"

#include <string>

namespace modhost {

CheckResult runIsolated(const CheckDefinition& check, CheckContext& context,
                        const std::string& programPath, unsigned timeoutSeconds);

// For info and render: a fault in the module ends modhost with a message on
// standard error and exit code 70 instead of a bare crash.
void reportModuleCrashes();

// The Windows child's side: installs the fault handler, runs the check and
// writes its lines to standard output. Answers the process's exit code.
int runChild(const CheckDefinition& check, CheckContext& context);

} // namespace modhost
