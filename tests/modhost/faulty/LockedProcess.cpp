// Fault for the realtime check: every process call takes and gives back a
// lock that no other thread ever holds. It never waits and changes nothing
// the host sees, but on a busy system the audio thread could.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

#if defined(_WIN32)
class Lock {
public:
    Lock() { InitializeCriticalSection(&section); }
    ~Lock() { DeleteCriticalSection(&section); }
    void take() { EnterCriticalSection(&section); }
    void give() { LeaveCriticalSection(&section); }

private:
    CRITICAL_SECTION section;
};
#else
class Lock {
public:
    void take() { pthread_mutex_lock(&mutex); }
    void give() { pthread_mutex_unlock(&mutex); }

private:
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};
#endif

class LockedProcessModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        lock.take();
        TempoDelayModule::processWithEvents(offset, frames);
        lock.give();
    }

private:
    Lock lock;
};

} // namespace

SEP_MODULE_ENTRY(LockedProcessModule)
