// modhost's process is watched by a process of its own, so that however
// the process that calls the module ends, modhost's exit says what happened.
// A module can end a process in ways no code inside it can catch: the exit
// system call made directly, a signal that cannot be caught, (on Windows)
// an exit inside the loader's notifications. The watcher is modhost's parent
// in place of it: it runs nothing of the module, waits for the process that
// does the work and ends as that process did, unless that process ended
// without modhost ending it once a library began to load. Then the watcher
// reports the end as the module's, naming the call that ran ("the module
// ended the process with code 3 in process of samples 0..1024",
// ExitModuleCrashed; while loading or unloading "cannot load PATH: ...",
// ExitNoInput), and ends the processes the module left.
//
// Signals that end modhost reach the watcher too (kill of its number, a
// terminal's Ctrl-C); it passes them to the working process, which cleans up
// and ends by them, as the watcher then does. A watcher that is killed ends
// the working process with SIGTERM.
#pragma once

#if defined(_WIN32)
#include <string>
#endif

namespace modhost {

// At the start of main, before anything else runs: returns in the process
// that does the work; the watcher never returns. Where no watcher can be
// made, modhost runs unwatched.
void watchModhost();

#if defined(_WIN32)
namespace childprocess {
struct CallState;
}

// A check's process on Windows (a modhost.exe started with --child) shares
// its calls with the validate that starts it, which watches it: memory that
// the process started while this lives, before handedOver(), finds.
class SharedCalls {
public:
    SharedCalls();
    ~SharedCalls();
    SharedCalls(const SharedCalls&) = delete;
    SharedCalls& operator=(const SharedCalls&) = delete;

    // The process has been started: no later one finds the memory.
    void handedOver();
    // Once the process ended with `code` and gave no result: the channel's
    // line that names the call it ended in, or nothing when modhost itself
    // ended it or no library was loaded yet.
    std::string endLine(unsigned long code);

private:
    void* section = nullptr;
    childprocess::CallState* state = nullptr;
};
#endif

} // namespace modhost
