// Runs one check in a process of its own, so that a module that crashes or
// hangs ends that check alone. On Linux the child is a fork of modhost; on
// Windows it is a new modhost.exe started with --child (CreateProcess), as
// Wine runs both. Check processes never outlive modhost: on Linux each is in
// a process group of its own and gets SIGKILL when modhost dies; on Windows
// they belong to a job object that ends them when modhost's handle to it
// closes, and each also watches modhost's process and ends with it (which
// covers the moment before it is in the job). The child reports on a pipe,
// one line per fact (ResultLines.h). What the module itself prints on
// standard output goes to standard error instead, so it never mixes with
// modhost's report.
//
// info, render, record, replay and lv2 call the module in modhost's own
// process; a fault or a hang there ends modhost with a message naming the call
// and ExitModuleCrashed (base/ExitCodes.h). The load itself is guarded in every
// command: a library that faults or hangs while it loads is "cannot load PATH:
// REASON", ExitNoInput.
#pragma once

#include "base/Findings.h"

#include "host/ModuleLibrary.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace modhost {

// Before the first check: makes sure modhost can wait for its children
// (a parent that ignores SIGCHLD would otherwise hide their ends).
void prepareCheckProcesses();

// A check as its process runs it. The Windows child is a new modhost.exe
// that loads the library again and finds the check by name:
// `modhost validate LIB --seed SEED --child NAME` (fuzz's trials run the
// same way, with `fuzz` for `validate`).
struct CheckProcess {
    std::string name;
    std::string libraryPath;
    uint32_t seed;
    // More of validate's options the Windows child takes, word by word
    // ("--sessions", DIR, "--timeout", SECONDS).
    std::vector<std::string> options;
    std::function<CheckResult()> run; // in the check's process, the library loaded
    // The command the Windows child runs: `modhost COMMAND LIB --seed SEED
    // --child NAME --parent HANDLE OPTIONS...`.
    std::string command = "validate";
};

// Runs `check` in a process of its own and judges how it ended; one that runs
// past `timeoutSeconds` is ended and timed out.
CheckResult runIsolated(const CheckProcess& check, unsigned timeoutSeconds);

// Loads `path` with its load guarded; throws InputError when it cannot be
// loaded or has no main. `timeoutSeconds` bounds the load (0: no bound).
// The processes the module starts from then on are modhost's to end
// (ProcessEnd.h), and its exits are its faults (an exit in a call ends
// modhost with ExitModuleCrashed and the call named).
void loadLibraryGuarded(
    sephost::ModuleLibrary& library, const std::string& path, unsigned timeoutSeconds);
// Unloads it under the same guard: the library's destructors (the Windows
// detach notification) run while the watchdog counts, and a fault, a hang or
// an exit there is "cannot unload PATH: REASON", ExitNoInput.
void unloadLibraryGuarded(sephost::ModuleLibrary& library, unsigned timeoutSeconds);

// A library loaded and unloaded under the guards above; the destructor
// unloads what unload() has not.
class GuardedLibrary {
public:
    GuardedLibrary(const std::string& path, unsigned timeoutSeconds);
    ~GuardedLibrary();
    GuardedLibrary(const GuardedLibrary&) = delete;
    GuardedLibrary& operator=(const GuardedLibrary&) = delete;

    void unload();
    sephost::ModuleLibrary& library() { return loaded; }
    sephost::MainFunction main() const { return loaded.main(); }

private:
    sephost::ModuleLibrary loaded;
    unsigned timeout;
};

// For info, render, record, replay and lv2: from now on a fault in the module
// ends modhost with a message on standard error and ExitModuleCrashed, as do a
// call that does not return within `timeoutSeconds` (0: no bound) and a call
// that returns with the caller's registers, flags or floating-point state
// changed (AbiGate.h restores them first, so modhost's own code never runs
// on what the module left).
void reportModuleCrashes(unsigned timeoutSeconds);

// The child's side of `--child` (how every check runs on Windows).
// becomeCheckProcess comes first, before the library is loaded: it takes
// standard output for the result channel and, on Windows, ends the process
// when `parent` (modhost's process handle, as --parent passes it) ends and
// gives the module standard error in place of standard output. runChild
// installs the fault handlers, runs the check, writes its result's lines
// and ends the process; the Linux child, a fork, ends the same way.
void becomeCheckProcess(const std::string& parent);
[[noreturn]] void runChild(const std::function<CheckResult()>& check);

} // namespace modhost
