// A module that ends the process, or faults or hangs, in a call (or while it
// loads or unloads, as SEP_HOSTILE_AT says). HOSTILE_END picks how:
//   1 exit(0), 2 _exit(3), 3 a fault whose handler, the module's own, exits
//   with 0, 4 a plain fault, 5 a call that never returns, 6 the exit system
//   call made directly with 3 (on Windows the system's NtTerminateProcess,
//   found by name), 7 the same through int 0x80 with 5, 8 SIGKILL sent to
//   its own process (7 and 8 are 6 on Windows).
#include "Hostile.h"
#include <sep/Entry.h>

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

int* volatile nowhere = nullptr;
volatile uint32_t spin = 0;

#if HOSTILE_END == 3
#if defined(_WIN32)
LONG WINAPI exitOnFault(EXCEPTION_POINTERS*) { std::exit(0); }
#else
void exitOnFault(int) { std::exit(0); }
#endif
#endif

void end()
{
#if HOSTILE_END == 1
    std::exit(0);
#elif HOSTILE_END == 2
    _exit(3);
#elif HOSTILE_END == 3
#if defined(_WIN32)
    SetUnhandledExceptionFilter(exitOnFault);
#else
    struct sigaction action { };
    action.sa_handler = exitOnFault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
#endif
    *nowhere = 1;
#elif HOSTILE_END == 4
    *nowhere = 1;
#elif HOSTILE_END >= 6 && defined(_WIN32)
    using Terminate = LONG(WINAPI*)(HANDLE, LONG);
    const auto terminate = reinterpret_cast<Terminate>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtTerminateProcess")));
    terminate(GetCurrentProcess(), 3);
#elif HOSTILE_END == 6
    syscall(SYS_exit_group, 3);
#elif HOSTILE_END == 7
    asm volatile("int $0x80" : : "a"(SYS_exit_group), "b"(5) : "memory");
#elif HOSTILE_END == 8
    kill(getpid(), SIGKILL);
#else
    for (;;)
        spin = spin + 1;
#endif
}

hostile::AtLoadAndUnload<end> atLoadAndUnload;

using EndsInCallModule = hostile::Module<end>;

} // namespace

SEP_MODULE_ENTRY(EndsInCallModule)
