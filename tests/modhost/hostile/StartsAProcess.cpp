// A module that starts a process which stays, once per process it is loaded
// in (SEP_HOSTILE_AT: open by default here, or load), and writes that
// process's id to the file SEP_HOSTILE_PIDS, one a line. On Linux a fork that
// sleeps; with SEP_HOSTILE_SESSION set it leaves for a session of its own and
// forks again, its parent ending, so that it is nobody's child. On Windows
// the command line SEP_HOSTILE_CHILD, started with the handles inherited.
#include "Hostile.h"
#include <sep/Entry.h>

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

void note(unsigned long id)
{
    const char* path = std::getenv("SEP_HOSTILE_PIDS");
    if (path == nullptr)
        return;
    FILE* file = std::fopen(path, "a");
    if (file == nullptr)
        return;
    std::fprintf(file, "%lu\n", id);
    std::fclose(file);
}

bool started = false;

void start()
{
    if (started)
        return;
    started = true;
#if defined(_WIN32)
    const char* command = std::getenv("SEP_HOSTILE_CHILD");
    if (command == nullptr)
        return;
    char line[4096];
    std::snprintf(line, sizeof line, "%s", command);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(
            nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        note(process.dwProcessId);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
#else
    // The process that stays tells its id through a pipe, so that it is
    // written down before the host can end it.
    const bool ownSession = std::getenv("SEP_HOSTILE_SESSION") != nullptr;
    int told[2];
    if (pipe(told) != 0)
        return;
    const pid_t child = fork();
    if (child != 0) {
        close(told[1]);
        pid_t id = 0;
        if (read(told[0], &id, sizeof id) == static_cast<ssize_t>(sizeof id))
            note(static_cast<unsigned long>(id));
        close(told[0]);
        return;
    }
    close(told[0]);
    if (ownSession) {
        setsid();
        if (fork() != 0)
            _exit(0);
    }
    const pid_t self = getpid();
    const ssize_t ignored = write(told[1], &self, sizeof self);
    (void)ignored;
    close(told[1]);
    for (;;)
        pause();
#endif
}

struct StartAtLoad {
    StartAtLoad()
    {
        if (hostile::at("load"))
            start();
    }
} startAtLoad;

class StartsAProcessModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void open() override
    {
        TempoDelayModule::open();
        if (!hostile::at("load"))
            start();
    }
};

} // namespace

SEP_MODULE_ENTRY(StartsAProcessModule)
