// Between the portable part of the check processes (ChildProcess.cpp: the
// channel's lines, the fault and hang texts, the guarded load) and the
// platform's (ChildProcessPosix.cpp or ChildProcessWindows.cpp: signals or
// exceptions, the watchdog thread, fork or CreateProcess). Only these three
// files include it.
#pragma once

#include "base/ExitCodes.h"
#include "base/Findings.h"

#include <cstddef>
#include <string>

namespace modhost {
namespace childprocess {

constexpr int FaultExitCode = ExitModuleCrashed;

// The portable part, for the platform's.

// Whether a library is loading now: a fault or a hang then is its failure to
// load, told to the user whatever the mode.
bool loadingLibrary();
// The line a fault is reported with, and the exit code that goes with it.
// `kind` is "guard" for a fault in a guard page, else "crash". Safe in a
// fault handler.
int formatFault(char* text, size_t capacity, const char* kind, const char* detail);
// For the watchdog: 0 while no call has run past its bound; else the exit
// code, with the message in `text`.
int overdueCall(char* text, size_t capacity);
// The child's one result line, and the parent's reading of all it wrote.
// `ending` says how the process ended when it wrote no result line.
std::string resultLine(const CheckResult& result);
CheckResult interpret(const std::string& output, const std::string& ending);
// A check process ended after `seconds` without a result.
CheckResult timedOut(unsigned seconds);

// The platform's part, for the portable one.

// A fault in modhost's process becomes a line and an exit (formatFault)
// instead of the system's ending.
void installFaultHandlers();
void removeFaultHandlers();
// Milliseconds of a clock that never goes back.
long long nowMilliseconds();
// Starts the thread that ends modhost when overdueCall says so (called once).
void startWatchdog();
// Writes a whole line to the result channel: the parent's pipe in a check
// process, standard error in info and render.
void writeChannel(const char* text);
// From now on the result channel is standard error (info and render).
void channelToStandardError();

} // namespace childprocess
} // namespace modhost
