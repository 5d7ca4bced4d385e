// Between the portable part of the check processes (ChildProcess.cpp: the
// fault and hang texts, the guarded load) and the
// platform's (ChildProcessPosix.cpp or ChildProcessWindows.cpp: signals or
// exceptions, the watchdog thread, fork or CreateProcess). Only these, the
// watch over modhost's process and its ending (ProcessWatch*.cpp,
// ProcessEnd*.cpp) include it.
#pragma once

#include "base/ExitCodes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace modhost {
namespace childprocess {

constexpr int FaultExitCode = ExitModuleCrashed;

// The portable part, for the platform's.

// Whether a library is loading or unloading now: a fault or a hang then is
// its failure to load or unload, told to the user whatever the mode.
enum class LibraryPhase { Calling, Loading, Unloading };
bool loadingLibrary();

// What runs in modhost's process now, and how modhost ends it: what the
// watcher (ProcessWatch.h) needs to name the call in which the process
// ended, when it ended without modhost ending it. It lives in memory shared
// with the watcher, which on Linux is a fork of the same program: the
// request's text is at the same address there.
struct CallState {
    // While a library loads or unloads, a fault, a hang or an exit is the
    // library's failure to load or unload.
    volatile LibraryPhase phase = LibraryPhase::Calling;
    char loadingPath[512] = {};
    // The call into the module that runs now (RunningCall.h); a process
    // call made before the instance was opened.
    const char* volatile request = nullptr;
    volatile uint32_t from = 0;
    volatile uint32_t to = 0;
    volatile bool beforeOpen = false;
    // Calls into the module under way (the ABI gate counts them).
    std::atomic<int> depth{0};
    // Once a library began to load, an end of the process that modhost did
    // not make is the module's.
    volatile bool libraryLoaded = false;
    // The process that writes here (forks of it leave it alone), and the
    // end it made: an exit code, or a signal it ended by.
    volatile long process = 0;
    // Where that process's image lies (Windows: the watcher is another
    // process of the same program, the request's text at another address).
    const void* volatile image = nullptr;
    volatile bool ended = false;
    volatile bool endedBySignal = false;
    volatile int endedWith = 0;
};
// From now on the state is kept in `shared`, for `process`; and in a check's
// process (a fork) in memory of its own again.
void shareCallState(CallState* shared, long process);
void keepCallStateToItself();
// The watcher's: the texts below read the state in `shared`.
void readCallState(CallState* shared);
// A check's parent's, for the check's process that ended `how` without
// modhost ending it: the channel's line for that end, the call named from
// the check's state.
std::string checkProcessEnd(CallState* check, const char* how);
// modhost ends the process itself, with this exit code or by this signal;
// noted for the watcher when `process` is the one it watches.
void noteOwnEnd(long process, int code, bool bySignal);
// The message and exit code for a process that ended `how` ("ended the
// process with code 3") without modhost ending it. Safe in a signal
// handler.
int formatProcessEnd(char* text, size_t capacity, const char* how);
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
