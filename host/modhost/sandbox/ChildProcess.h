// Runs one check in a process of its own, so that a module that crashes or
// hangs ends that check alone. On Linux the child is a fork of modhost; on
// Windows it is a new modhost.exe started with --child (CreateProcess), as
// Wine runs both. Check processes never outlive modhost: on Linux each is in
// a process group of its own and gets SIGKILL when modhost dies; on Windows
// they belong to a job object that ends them when modhost's handle to it
// closes, and each also watches modhost's process and ends with it (which
// covers the moment before it is in the job). The child reports on a pipe, one line per fact:
//
//   modhost-fault guard TEXT   a fault in a guard page (the check fails)
//   modhost-fault crash TEXT   any other fault (the check crashed)
//   modhost-result VERDICT MESSAGE
//
// Messages have their line feeds written as "\n". What the module itself
// prints on standard output goes to standard error instead, so it never
// mixes with modhost's report.
//
// info and render call the module in modhost's own process; a fault or a
// hang there ends modhost with a message naming the call, exit code 70. The
// load itself is guarded in every command: a library that faults or hangs
// while it loads is "cannot load PATH: REASON", exit code 66.
#pragma once

#include "checks/Check.h"

#include "host/ModuleLibrary.h"

#include <string>

namespace modhost {

// Before the first check: makes sure modhost can wait for its children
// (a parent that ignores SIGCHLD would otherwise hide their ends).
void prepareCheckProcesses();

CheckResult runIsolated(const CheckDefinition& check, CheckContext& context,
    const std::string& programPath, unsigned timeoutSeconds);

// Loads `path` with its load guarded; throws InputError when it cannot be
// loaded or has no main. `timeoutSeconds` bounds the load (0: no bound).
void loadLibraryGuarded(
    sephost::ModuleLibrary& library, const std::string& path, unsigned timeoutSeconds);

// For info and render: from now on a fault in the module ends modhost with
// a message on standard error and exit code 70, as does a call that does
// not return within `timeoutSeconds` (0: no bound).
void reportModuleCrashes(unsigned timeoutSeconds);

// The Windows child's side. becomeCheckProcess comes first, before the
// library is loaded: it ends the process when `parent` (modhost's process
// handle, as --parent passes it) ends, takes standard output for the result
// channel and gives the module standard error in its place. runChild installs the fault
// handler, runs the check and writes its lines. Answers the exit code.
void becomeCheckProcess(const std::string& parent);
int runChild(const CheckDefinition& check, CheckContext& context);

} // namespace modhost
