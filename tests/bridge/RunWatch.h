// What the shell's run() does that an audio thread must not: every
// allocation and lock it makes is counted (this program's own allocator and
// lock entries come first in the lookup, so the shell's calls land here), and
// on a thread under a seccomp filter every system call but the futex calls
// traps and is counted instead of made.
//
// It defines the program's malloc, calloc, realloc, free and
// pthread_mutex_lock: include it in one source file of a program only.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace shelltest {

// Set on the thread that calls run(), while it is inside (ShellInstance::run).
inline thread_local bool insideRun = false;
inline std::atomic<int> allocations{0};
inline std::atomic<int> locks{0};
inline std::atomic<int> trappedCalls{0};
inline std::atomic<long> lastTrappedCall{-1};

} // namespace shelltest

extern "C" void* malloc(size_t size)
{
    if (shelltest::insideRun)
        ++shelltest::allocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    if (shelltest::insideRun)
        ++shelltest::allocations;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size)
{
    if (shelltest::insideRun)
        ++shelltest::allocations;
    return __libc_realloc(pointer, size);
}
extern "C" void free(void* pointer)
{
    if (shelltest::insideRun && pointer != nullptr)
        ++shelltest::allocations;
    __libc_free(pointer);
}
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (shelltest::insideRun)
        ++shelltest::locks;
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return next(mutex);
}

namespace shelltest {

inline void onTrappedCall(int, siginfo_t* info, void*)
{
    if (!insideRun)
        return;
    ++trappedCalls;
    lastTrappedCall = info->si_syscall;
}

// From here on the calling thread may reach the kernel only through the
// futex calls (futex and futex_waitv) and the return from a signal handler;
// any other call traps and is counted instead of made.
inline bool onlyFutexFromHere()
{
    struct sigaction action { };
    action.sa_sigaction = onTrappedCall;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSYS, &action, nullptr);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex_waitv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// What the runs of one watched thread did, counted inside run() only.
struct RunCounts {
    bool filtered; // false: the system refused the filter, and nothing ran
    int allocations;
    int locks;
    int systemCalls;
    long lastSystemCall; // the number of the last one trapped

    bool none() const { return allocations == 0 && locks == 0 && systemCalls == 0; }
    std::string text() const
    {
        return std::to_string(allocations) + " allocations, " + std::to_string(locks) + " locks, " +
            std::to_string(systemCalls) + " system calls (the last: number " +
            std::to_string(lastSystemCall) + ")";
    }
};

// Runs `body` on an audio thread of its own under the filter, with the
// counts set to 0 first. The caller makes the shell's first run before,
// outside the filter: it reads its thread's scheduling once. Everything
// body maps or allocates outside run() must be there before (a URID, a
// buffer's growth), since those calls would trap too.
inline RunCounts watchedRuns(const std::function<void()>& body)
{
    allocations = locks = trappedCalls = 0;
    lastTrappedCall = -1;
    // A thread under the filter cannot end (its exit would trap): it says it
    // is done in a word of its own, kept for good, and waits on it for the
    // process's end.
    uint32_t* done = new uint32_t(0);
    bool filtered = false;
    std::thread([&filtered, &body, done] {
        // The thread's own allocator arena is made now: under the filter its
        // making would trap, and a stray allocation in run() would then hang
        // instead of being counted.
        void* volatile warm = malloc(64);
        free(warm);
        filtered = onlyFutexFromHere();
        if (filtered)
            body();
        __atomic_store_n(done, 1, __ATOMIC_RELEASE);
        for (;;)
            syscall(SYS_futex, done, FUTEX_WAIT, 1, nullptr, nullptr, 0);
    }).detach();
    while (__atomic_load_n(done, __ATOMIC_ACQUIRE) == 0)
        usleep(1000);
    return {
        filtered, allocations.load(), locks.load(), trappedCalls.load(), lastTrappedCall.load()};
}

} // namespace shelltest
