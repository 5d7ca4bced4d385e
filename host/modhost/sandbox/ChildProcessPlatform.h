// Between the portable part of the check processes (ChildProcess.cpp: the
// fault and hang texts, the guarded load) and the
// platform's (ChildProcessPosix.cpp or ChildProcessWindows.cpp: signals or
// exceptions, the watchdog thread, fork or CreateProcess). Only these three
// files include it.
#pragma once

#include "base/ExitCodes.h"

#include <cstddef>

namespace modhost {
namespace childprocess {

constexpr int FaultExitCode = ExitModuleCrashed;

// The portable part, for the platform's.

// Whether a library is loading or unloading now: a fault or a hang then is
// its failure to load or unload, told to the user whatever the mode.
enum class LibraryPhase { Calling, Loading, Unloading };
bool loadingLibrary();
// The line a fault is reported with, and the exit code that goes with it.
// `kind` is "guard" for a fault in a guard page, else "crash". Safe in a
// fault handler.
int formatFault(char* text, size_t capacity, const char* kind, const char* detail);
// The line an exit the module made is reported with (`how`: "called
// exit(0)"), and the exit code. Safe in a signal handler.
int formatExit(char* text, size_t capacity, const char* how);
// For the watchdog: 0 while no call has run past its bound; else the exit
// code, with the message in `text`.
int overdueCall(char* text, size_t capacity);

// The platform's part, for the portable one.

// A fault in modhost's process becomes a line and an exit (formatFault)
// instead of the system's ending.
void installFaultHandlers();
void removeFaultHandlers();
// While a library loads or unloads: a fault there is reported even where the
// system's loader would swallow it (on Windows it catches what the attach and
// detach notifications raise).
void watchNotifications(bool watching);
// Milliseconds of a clock that never goes back.
long long nowMilliseconds();
// Starts the thread that ends modhost when overdueCall says so (called once).
void startWatchdog();
// Writes a whole line to the result channel: the parent's pipe in a check
// process, standard error in info and render.
void writeChannel(const char* text);
// Writes a line for the user, on modhost's own standard error.
void writeMessage(const char* text);
// Reports an exit the module made (formatExit) where a fault would be
// reported, and ends modhost with its code.
[[noreturn]] void endWithModuleExit(const char* how);
// An exit while the library loads, before its imports can be redirected:
// exit() reaches an exit handler modhost installs first.
void trapExitsWhileLoading();
// After the load: the library's own imports of the functions that end a
// process (exit, _exit, _Exit, quick_exit; on Windows also abort,
// ExitProcess and TerminateProcess of its own process) lead to modhost,
// which reports the exit as the module's fault.
void trapModuleExits(const void* libraryAddress);
// From now on the result channel is standard error (info and render).
void channelToStandardError();

} // namespace childprocess
} // namespace modhost
