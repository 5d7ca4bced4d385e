// Fault for the threads check: open starts a thread of the module's own,
// which waits for close to end it. It never touches the host or the audio,
// but a module has no thread of its own: every call comes from the host.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <semaphore.h>
#endif

namespace {

class WorkerThreadModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    ~WorkerThreadModule() override { stop(); }

    void open() override
    {
        TempoDelayModule::open();
        if (running)
            return;
        running = true;
        waiting = false;
#if defined(_WIN32)
        stopping = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        worker = CreateThread(nullptr, 0, &work, this, 0, nullptr);
#else
        sem_init(&stopping, 0, 0);
        pthread_create(&worker, nullptr, &work, this);
#endif
        // The thread waits before open returns, never inside a process call.
        while (!waiting) { }
    }

    void close() override
    {
        stop();
        TempoDelayModule::close();
    }

private:
    void stop()
    {
        if (!running)
            return;
#if defined(_WIN32)
        SetEvent(stopping);
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
        CloseHandle(stopping);
#else
        sem_post(&stopping);
        pthread_join(worker, nullptr);
        sem_destroy(&stopping);
#endif
        running = false;
    }

#if defined(_WIN32)
    static DWORD WINAPI work(void* module)
    {
        auto* self = static_cast<WorkerThreadModule*>(module);
        self->waiting = true;
        WaitForSingleObject(self->stopping, INFINITE);
        return 0;
    }
    HANDLE worker = nullptr;
    HANDLE stopping = nullptr;
#else
    static void* work(void* module)
    {
        auto* self = static_cast<WorkerThreadModule*>(module);
        self->waiting = true;
        sem_wait(&self->stopping);
        return nullptr;
    }
    pthread_t worker{};
    sem_t stopping{};
#endif
    bool running = false;
    std::atomic<bool> waiting{false};
};

} // namespace

SEP_MODULE_ENTRY(WorkerThreadModule)
