// The watch over modhost's process on Windows: the watcher is the
// modhost.exe the user started; it starts modhost.exe again with the same
// command line, which does the work, and shares a section of memory with
// it, whose handle that process finds in its environment. A check's process
// (validate --child) is watched by the validate that started it instead,
// which shares memory with it the same way (SharedCalls).
#include "sandbox/ProcessWatch.h"

#include "sandbox/ChildProcessPlatform.h"
#include "sandbox/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace modhost {
namespace {

using childprocess::CallState;

const char WatchVariable[] = "SEP_MODHOST_WATCH";

const char* const image = reinterpret_cast<const char*>(&__ImageBase);

// Commands that load no library need no watcher: each start of a process
// costs Wine a fraction of a second.
bool worthWatching()
{
    if (__argc < 2)
        return false;
    const std::string command = __argv[1];
    if (command == "help" || command == "--help" || command == "-h" || command == "--version")
        return false;
    for (int i = 2; i < __argc; ++i) {
        if (std::strcmp(__argv[i], "--child") == 0)
            return false;
    }
    return true;
}

BOOL WINAPI leaveToTheWorker(DWORD) { return TRUE; }

// The working process ends with its watcher, as a process ends that is
// killed by its user: what it held goes, no result is given.
DWORD WINAPI endWithWatcher(void* watcher)
{
    WaitForSingleObject(static_cast<HANDLE>(watcher), INFINITE);
    endModhostNow(ExitModuleCrashed);
}

void writeError(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
        nullptr);
}

// How a process that ended with `code` did, as the end a module made is
// told.
void describeEnding(unsigned long code, char* how, size_t capacity)
{
    if (code < 256)
        std::snprintf(how, capacity, "ended the process with code %lu", code);
    else
        std::snprintf(how, capacity, "ended the process with code 0x%08lx", code);
}

// The text of the call at this process's address of it: the process that
// wrote it has the same program, perhaps elsewhere.
void findRequest(CallState& state)
{
    if (state.request != nullptr)
        state.request = state.request - static_cast<const char*>(state.image) + image;
    state.image = image;
}

[[noreturn]] void watch(CallState& state, HANDLE worker)
{
    // A console's Ctrl-C reaches both processes: the working one cleans up
    // and ends, and the watcher ends as it did.
    SetConsoleCtrlHandler(leaveToTheWorker, TRUE);
    WaitForSingleObject(worker, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(worker, &code))
        code = ExitModuleCrashed;
    CloseHandle(worker);
    if ((state.ended && static_cast<DWORD>(state.endedWith) == code) || !state.libraryLoaded)
        endModhostNow(static_cast<int>(code));
    findRequest(state);
    char how[96];
    describeEnding(code, how, sizeof how);
    char text[1024];
    childprocess::readCallState(&state);
    const int exitCode = childprocess::formatProcessEnd(text, sizeof text, how);
    writeError(text);
    endModhostNow(exitCode);
}

// A section of memory for a CallState, which processes started from now on
// inherit; null when there is none.
HANDLE sharedSection(CallState*& state)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE section = CreateFileMappingA(
        INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(CallState), nullptr);
    if (section == nullptr)
        return nullptr;
    void* view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CallState));
    if (view == nullptr) {
        CloseHandle(section);
        return nullptr;
    }
    state = new (view) CallState;
    return section;
}

// The section (and the watcher, when there is one) for the next process
// started, in its environment.
void offerSection(HANDLE section, HANDLE watcher)
{
    SetEnvironmentVariableA(WatchVariable,
        (std::to_string(reinterpret_cast<uintptr_t>(section)) + " " +
            std::to_string(reinterpret_cast<uintptr_t>(watcher)))
            .c_str());
}

} // namespace

void watchModhost()
{
    char value[64];
    const DWORD length = GetEnvironmentVariableA(WatchVariable, value, sizeof value);
    if (length > 0 && length < sizeof value) {
        // The working process: nothing it starts is handed the section.
        SetEnvironmentVariableA(WatchVariable, nullptr);
        char* rest = nullptr;
        const auto section = reinterpret_cast<HANDLE>(std::strtoull(value, &rest, 10));
        const auto watcher = reinterpret_cast<HANDLE>(std::strtoull(rest, nullptr, 10));
        SetHandleInformation(section, HANDLE_FLAG_INHERIT, 0);
        if (watcher != nullptr) {
            SetHandleInformation(watcher, HANDLE_FLAG_INHERIT, 0);
            if (HANDLE thread = CreateThread(nullptr, 0, endWithWatcher, watcher, 0, nullptr))
                CloseHandle(thread);
        }
        void* view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CallState));
        CloseHandle(section);
        if (view == nullptr)
            return;
        auto* state = static_cast<CallState*>(view);
        childprocess::shareCallState(state, static_cast<long>(GetCurrentProcessId()));
        state->image = image;
        return;
    }
    if (!worthWatching())
        return;
    CallState* state = nullptr;
    HANDLE section = sharedSection(state);
    if (section == nullptr)
        return;
    wchar_t program[MAX_PATH];
    const DWORD programLength = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = GetCommandLineW();
    HANDLE self = nullptr;
    DuplicateHandle(
        GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0);
    offerSection(section, self);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE standard : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        SetHandleInformation(standard, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION started{};
    const bool running = programLength > 0 && programLength < MAX_PATH &&
        CreateProcessW(
            program, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
    SetEnvironmentVariableA(WatchVariable, nullptr);
    CloseHandle(section);
    CloseHandle(self);
    if (!running) {
        UnmapViewOfFile(state);
        return;
    }
    CloseHandle(started.hThread);
    watch(*state, started.hProcess);
}

SharedCalls::SharedCalls()
{
    section = sharedSection(state);
    if (section != nullptr)
        offerSection(section, nullptr);
}

SharedCalls::~SharedCalls()
{
    handedOver();
    if (state != nullptr)
        UnmapViewOfFile(state);
    if (section != nullptr)
        CloseHandle(section);
}

void SharedCalls::handedOver() { SetEnvironmentVariableA(WatchVariable, nullptr); }

std::string SharedCalls::endLine(unsigned long code)
{
    if (state == nullptr || state->ended || !state->libraryLoaded)
        return std::string();
    findRequest(*state);
    char how[96];
    describeEnding(code, how, sizeof how);
    return childprocess::checkProcessEnd(state, how);
}

} // namespace modhost
