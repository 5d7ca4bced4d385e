// Fault for the threads check: open runs on a worker thread, which the
// module starts and waits for, so the host is asked its sample time and its
// pin count from a thread that is not the one that made the request.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

class OpenOnAThreadModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void open() override
    {
#if defined(_WIN32)
        const HANDLE worker = CreateThread(nullptr, 0, &opening, this, 0, nullptr);
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
#else
        pthread_t worker;
        pthread_create(&worker, nullptr, &opening, this);
        pthread_join(worker, nullptr);
#endif
    }

private:
#if defined(_WIN32)
    static DWORD WINAPI opening(void* module)
#else
    static void* opening(void* module)
#endif
    {
        static_cast<OpenOnAThreadModule*>(module)->TempoDelayModule::open();
        return 0;
    }
};

} // namespace

SEP_MODULE_ENTRY(OpenOnAThreadModule)
