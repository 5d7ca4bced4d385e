// How modhost ends, whatever ends it, and the processes a module starts.
//
// modhost ends in one of two ways: endModhost at the end of main (outputs
// committed or gone, standard output flushed), or endModhostNow from a fault
// handler, the watchdog, a trapped exit or a signal it catches. Both remove
// the temporary output files left (OutputFile.h) and end every process the
// module started, and neither runs the C runtime's exit handlers or the
// system's unload of libraries: no code of a module runs after its last
// watched call.
//
// Every process a module starts belongs to modhost until modhost ends. On
// Linux modhost is the subreaper of all it starts (PR_SET_CHILD_SUBREAPER),
// so that a child that leaves for a session or a process group of its own,
// or whose parent ends, stays modhost's descendant; endModuleProcesses kills
// them all. On Windows they are in a job object that kills them when
// modhost's handle to it closes, and endModuleProcesses ends those in it now.
#pragma once

namespace modhost {

// Once, at start: SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ (a console's
// Ctrl-C and Ctrl-Break on Windows) remove the temporary outputs and end
// the module's processes before modhost ends as the signal says.
void prepareEnding();

// Before the first library loads (loadLibraryGuarded calls it).
void containModuleProcesses();

// Ends every process the module started (at once; safe in a signal
// handler on Linux). Checks call it after each check process ends.
void endModuleProcesses();

#if defined(_WIN32)
// A process modhost started, put in the job when modhost could not join it
// itself (its caller's job does not nest).
void addToModuleJob(void* process);
#else
// Ends modhost by `signal`, as if it had never caught it. Safe in a signal
// handler.
[[noreturn]] void endBySignal(int signal);
// How a process ended, by its wait status, as the end a module made is told:
// "ended the process with code 3", "ended the process by signal 9 (Killed)".
void describeEnding(int status, char* how, unsigned capacity);
#endif

// The end of main: flushes modhost's streams, then as endModhostNow.
[[noreturn]] void endModhost(int code);
// Removes the temporary outputs, ends the module's processes and exits with
// `code` at once. Safe in a signal handler.
[[noreturn]] void endModhostNow(int code);

} // namespace modhost
