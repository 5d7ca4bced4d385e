// Real-time safety of the process call. A host calls the process entry on its
// audio thread, where waiting on the allocator, a lock or the system can
// stall the whole audio graph for longer than a block lasts. The library's
// own imports of such functions are redirected to counting thunks
// (sandbox/ImportRedirection.h) and every process call of sessions with many
// pin updates per block is watched. What the module does in its dispatch
// calls, queueing included, and what the host does when the module calls it
// back, are not counted. These are rules of a portable module, not of the
// host contract: their findings are warnings.
#include "checks/Checks.h"

#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Ramp.h"
#include "harness/Random.h"
#include "harness/Session.h"
#include "sandbox/ImportRedirection.h"

#include <sep/abi/Events.h>

#include <algorithm>
#include <cstring>

namespace modhost {

const Rule RealtimeRule = {
    "a process call allocates nothing, takes no lock and makes no system call",
    "do in open (or construction) what needs the allocator, a lock or the system, and keep "
    "process calls to arithmetic on memory the instance already holds",
    Severity::Warning};

namespace {

enum class Wait { Allocator, Lock, System };

// The rule of each kind of wait, with what to change.
const Rule waitRules[] = {
    {"a process call allocates nothing",
        "allocate in open (or construction) and reuse the storage in process calls: keep a pool "
        "sized up front for what events bring",
        Severity::Warning},
    {"a process call takes no lock and waits for nothing",
        "take no lock in a process call: a host makes one call at a time into an instance, and "
        "instances share no state that would need one",
        Severity::Warning},
    {"a process call makes no system call",
        "leave printing, files, sleeping and memory mapping out of process calls: do them in open "
        "or close",
        Severity::Warning},
};

const char* waitName(Wait wait)
{
    switch (wait) {
    case Wait::Allocator:
        return "allocator";
    case Wait::Lock:
        return "lock or wait";
    default:
        return "system call";
    }
}

struct Watched {
    const char* name; // as the library imports it; a trailing '*' matches any rest
    Wait wait;
};

// The C and C++ runtimes' and the two systems' names. A module library that
// carries its own C++ runtime calls malloc and free underneath its operator
// new and delete, which these catch too.
const Watched watchedImports[] = {
    {"malloc", Wait::Allocator},
    {"calloc", Wait::Allocator},
    {"realloc", Wait::Allocator},
    {"reallocarray", Wait::Allocator},
    {"free", Wait::Allocator},
    {"posix_memalign", Wait::Allocator},
    {"aligned_alloc", Wait::Allocator},
    {"memalign", Wait::Allocator},
    {"valloc", Wait::Allocator},
    {"pvalloc", Wait::Allocator},
    {"strdup", Wait::Allocator},
    {"strndup", Wait::Allocator},
    {"_Znw*", Wait::Allocator}, // operator new
    {"_Zna*", Wait::Allocator}, // operator new[]
    {"_Zdl*", Wait::Allocator}, // operator delete
    {"_Zda*", Wait::Allocator}, // operator delete[]
    {"_aligned_malloc", Wait::Allocator},
    {"_aligned_realloc", Wait::Allocator},
    {"_aligned_free", Wait::Allocator},
    {"_strdup", Wait::Allocator},
    {"HeapAlloc", Wait::Allocator},
    {"HeapReAlloc", Wait::Allocator},
    {"HeapFree", Wait::Allocator},
    {"GlobalAlloc", Wait::Allocator},
    {"GlobalFree", Wait::Allocator},
    {"LocalAlloc", Wait::Allocator},
    {"LocalFree", Wait::Allocator},

    {"pthread_mutex_lock", Wait::Lock},
    {"pthread_mutex_trylock", Wait::Lock},
    {"pthread_mutex_timedlock", Wait::Lock},
    {"pthread_mutex_unlock", Wait::Lock},
    {"pthread_cond_wait", Wait::Lock},
    {"pthread_cond_timedwait", Wait::Lock},
    {"pthread_cond_signal", Wait::Lock},
    {"pthread_cond_broadcast", Wait::Lock},
    {"pthread_rwlock_rdlock", Wait::Lock},
    {"pthread_rwlock_wrlock", Wait::Lock},
    {"pthread_rwlock_unlock", Wait::Lock},
    {"pthread_spin_lock", Wait::Lock},
    {"pthread_join", Wait::Lock},
    {"pthread_once", Wait::Lock},
    {"sem_wait", Wait::Lock},
    {"sem_timedwait", Wait::Lock},
    {"sem_post", Wait::Lock},
    {"__cxa_guard_acquire", Wait::Lock},
    {"_lock", Wait::Lock},
    {"_unlock", Wait::Lock},
    {"EnterCriticalSection", Wait::Lock},
    {"TryEnterCriticalSection", Wait::Lock},
    {"LeaveCriticalSection", Wait::Lock},
    {"AcquireSRWLockExclusive", Wait::Lock},
    {"AcquireSRWLockShared", Wait::Lock},
    {"SleepConditionVariableCS", Wait::Lock},
    {"SleepConditionVariableSRW", Wait::Lock},
    {"WaitForSingleObject", Wait::Lock},
    {"WaitForSingleObjectEx", Wait::Lock},
    {"WaitForMultipleObjects", Wait::Lock},
    {"WaitForMultipleObjectsEx", Wait::Lock},
    {"SignalObjectAndWait", Wait::Lock},
    {"WaitOnAddress", Wait::Lock},
    {"SetEvent", Wait::Lock},
    {"ReleaseMutex", Wait::Lock},
    {"ReleaseSemaphore", Wait::Lock},

    {"read", Wait::System},
    {"write", Wait::System},
    {"open", Wait::System},
    {"open64", Wait::System},
    {"openat", Wait::System},
    {"close", Wait::System},
    {"lseek", Wait::System},
    {"ioctl", Wait::System},
    {"fcntl", Wait::System},
    {"syscall", Wait::System},
    {"mmap", Wait::System},
    {"mmap64", Wait::System},
    {"munmap", Wait::System},
    {"mprotect", Wait::System},
    {"brk", Wait::System},
    {"sbrk", Wait::System},
    {"nanosleep", Wait::System},
    {"clock_nanosleep", Wait::System},
    {"usleep", Wait::System},
    {"sleep", Wait::System},
    {"sched_yield", Wait::System},
    {"poll", Wait::System},
    {"select", Wait::System},
    {"fopen", Wait::System},
    {"fclose", Wait::System},
    {"fread", Wait::System},
    {"fwrite", Wait::System},
    {"fflush", Wait::System},
    {"fputs", Wait::System},
    {"fputc", Wait::System},
    {"puts", Wait::System},
    {"putchar", Wait::System},
    {"printf", Wait::System},
    {"fprintf", Wait::System},
    {"vprintf", Wait::System},
    {"vfprintf", Wait::System},
    {"_write", Wait::System},
    {"_read", Wait::System},
    {"_open", Wait::System},
    {"Sleep", Wait::System},
    {"SleepEx", Wait::System},
    {"SwitchToThread", Wait::System},
    {"VirtualAlloc", Wait::System},
    {"VirtualFree", Wait::System},
    {"VirtualProtect", Wait::System},
    {"CreateFileA", Wait::System},
    {"CreateFileW", Wait::System},
    {"ReadFile", Wait::System},
    {"WriteFile", Wait::System},
    {"CloseHandle", Wait::System},
    {"OutputDebugStringA", Wait::System},
    {"OutputDebugStringW", Wait::System},
};

const Watched* watchedAs(const std::string& name)
{
    for (const Watched& watched : watchedImports) {
        const size_t length = std::strlen(watched.name);
        if (watched.name[length - 1] == '*'
                ? name.compare(0, length - 1, watched.name, length - 1) == 0
                : name == watched.name)
            return &watched;
    }
    return nullptr;
}

bool isWatched(const std::string& name) { return watchedAs(name) != nullptr; }

// A session: the same traffic unwatched first, so that whatever the module
// keeps for reuse is made; then watched blocks with updates, and quiet ones,
// the module's way to sleep.
constexpr int32_t Block = 256;
constexpr uint32_t WarmBlocks = 8;
constexpr uint32_t BusyBlocks = 64;
constexpr uint32_t QuietBlocks = 8;
const int32_t updatesPerBlock[] = {16, 64};

// What one watched import did over a session's watched process calls.
struct Tally {
    uint32_t calls = 0;
    uint32_t processCalls = 0; // how many process calls made any
    uint32_t firstStart = 0; // the block of the first of them
    uint32_t firstCalls = 0;
};

// A block's updates, spread over it: every value pin in turn with its values
// and every status, so that each kind of change the module reacts to comes.
void queueUpdates(
    Session& session, const std::vector<int32_t>& pins, int32_t updates, Random& random)
{
    if (pins.empty())
        return;
    const uint32_t start = session.hostTime();
    for (int32_t e = 0; e < updates; ++e) {
        const int32_t pin = pins[static_cast<size_t>(e) % pins.size()];
        const std::vector<int32_t> values =
            valuesFor(session.facts().pins[static_cast<size_t>(pin)]);
        const int32_t value = values[random.below(static_cast<uint32_t>(values.size()))];
        const int32_t status = static_cast<int32_t>(random.below(3));
        session.queue({start + static_cast<uint32_t>(e * Block / updates), sep::PinUpdate, status,
            value, pin});
    }
}

void runSession(CheckContext& context, int32_t updates, const ImportRedirection& redirection,
    Findings& findings, uint32_t& watchedCalls)
{
    SessionSettings settings;
    settings.length = (WarmBlocks + BusyBlocks + QuietBlocks) * static_cast<uint32_t>(Block);
    settings.blockSize = Block;
    Session session(context.library.main(), settings);
    requireDescriptor(session.created());
    // Value pins are the ones a host updates; a module without any gets
    // status changes on its inputs instead.
    std::vector<int32_t> pins = valuePins(session.facts());
    if (pins.empty())
        for (const PinFacts& pin : session.facts().pins)
            if (pin.isInput())
                pins.push_back(pin.index);
    for (const int32_t pin : inputStreams(session.facts()))
        session.fillInput(pin,
            rampFor(session.facts().pins[static_cast<size_t>(pin)], settings.length, context.seed));
    session.open();

    Random random(context.seed * 31u + static_cast<uint32_t>(updates));
    std::vector<Tally> tallies(redirection.names().size());
    for (uint32_t block = 0; block < WarmBlocks + BusyBlocks + QuietBlocks; ++block) {
        if (block < WarmBlocks + BusyBlocks)
            queueUpdates(session, pins, updates, random);
        const uint32_t start = session.hostTime();
        const std::vector<uint32_t> before = redirection.counts();
        session.process(Block);
        const std::vector<uint32_t> after = redirection.counts();
        if (block < WarmBlocks)
            continue;
        ++watchedCalls;
        for (size_t n = 0; n < tallies.size(); ++n) {
            const uint32_t made = after[n] - before[n];
            if (made == 0)
                continue;
            Tally& tally = tallies[n];
            if (tally.processCalls++ == 0) {
                tally.firstStart = start;
                tally.firstCalls = made;
            }
            tally.calls += made;
        }
    }
    session.close();

    for (size_t n = 0; n < tallies.size(); ++n) {
        const Tally& tally = tallies[n];
        if (tally.calls == 0)
            continue;
        const std::string& name = redirection.names()[n];
        const Wait wait = watchedAs(name)->wait;
        findings.report(waitRules[static_cast<size_t>(wait)],
            readableImportName(name) + " (" + waitName(wait) + "): " + std::to_string(tally.calls) +
                " calls in " + std::to_string(tally.processCalls) + " of " +
                std::to_string(BusyBlocks + QuietBlocks) + " process calls with " +
                std::to_string(updates) + " updates per block; the first " +
                std::to_string(tally.firstCalls) + " in the process call of samples " +
                std::to_string(tally.firstStart) + ".." +
                std::to_string(tally.firstStart + static_cast<uint32_t>(Block)));
    }
}

} // namespace

CheckResult checkRealtime(CheckContext& context)
{
    ImportRedirection redirection;
    std::string why;
    if (!redirection.redirect(
            reinterpret_cast<const void*>(context.library.main()), isWatched, why))
        return skipped("cannot watch the library's imports: " + why);

    Findings findings;
    uint32_t watchedCalls = 0;
    for (const int32_t updates : updatesPerBlock)
        runSession(context, updates, redirection, findings, watchedCalls);

    std::vector<std::string> names;
    for (const std::string& name : redirection.names())
        names.push_back(readableImportName(name));
    std::sort(names.begin(), names.end());
    std::string watched;
    for (const std::string& name : names)
        watched += (watched.empty() ? "" : ", ") + name;
    std::string densities;
    for (const int32_t updates : updatesPerBlock)
        densities += (densities.empty() ? "" : " and ") + std::to_string(updates);
    findings.note(std::to_string(watchedCalls) + " process calls of " + std::to_string(Block) +
        " frames, " + densities + " updates per block, after " + std::to_string(WarmBlocks) +
        " blocks of warm-up each; " +
        (names.empty() ? std::string("the library imports none of the watched functions")
                       : "watched imports: " + watched));
    return findings.result();
}

} // namespace modhost
