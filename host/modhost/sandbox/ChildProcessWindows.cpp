// The check processes and the guards on calls into the module, on Windows
// (as Wine runs it): a check runs in a new modhost.exe started with --child,
// faults arrive at the unhandled-exception filter, and the watchdog is a
// thread that ends the process with TerminateProcess.
#include "sandbox/ChildProcess.h"

#include "base/Quoting.h"
#include "io/OutputFile.h"
#include "sandbox/ChildProcessPlatform.h"
#include "sandbox/GuardMemory.h"
#include "sandbox/ImportRedirection.h"
#include "sandbox/ProcessEnd.h"
#include "sandbox/ProcessWatch.h"
#include "sandbox/ResultLines.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace modhost {
namespace childprocess {
namespace {

HANDLE resultChannel = INVALID_HANDLE_VALUE;

} // namespace

void writeMessage(const char* text)
{
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(messageChannel()), text,
        static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

void writeChannel(const char* text)
{
    if (resultChannel == INVALID_HANDLE_VALUE) {
        writeMessage(text);
        return;
    }
    DWORD written = 0;
    WriteFile(resultChannel, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

namespace {

// A fault while loading is the user's to read; any other goes where the
// mode says (the parent's pipe, or standard error in info and render).
void writeFaultLine(const char* text)
{
    if (loadingLibrary())
        writeMessage(text);
    else
        writeChannel(text);
}

LONG WINAPI onUnhandledFault(EXCEPTION_POINTERS* info);

// The loader calls the attach and detach notifications inside a handler of
// its own, which turns a fault into a failed load or ignores it in an
// unload: modhost looks at each exception first while they run.
LONG WINAPI onNotificationFault(EXCEPTION_POINTERS* info)
{
    switch (info->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
        return onUnhandledFault(info);
    default:
        return EXCEPTION_CONTINUE_SEARCH;
    }
}

void* notificationWatch = nullptr;

LONG WINAPI onUnhandledFault(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    char text[1024];
    char detail[200];
    char where[160];
    const char* kind = "crash";
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        const bool write = record->ExceptionInformation[0] == 1;
        const uintptr_t address = record->ExceptionInformation[1];
        if (describeGuardFault(address, write, where, sizeof where)) {
            kind = "guard";
            std::snprintf(detail, sizeof detail, "%s", where);
        } else {
            std::snprintf(detail, sizeof detail, "access violation (%s at 0x%08x)",
                write ? "write" : "read", static_cast<unsigned>(address));
        }
    } else {
        std::snprintf(detail, sizeof detail, "exception 0x%08lx at 0x%08x",
            static_cast<unsigned long>(record->ExceptionCode),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(record->ExceptionAddress)));
    }
    const int code = formatFault(text, sizeof text, kind, detail);
    writeFaultLine(text);
    endModhostNow(code);
}

} // namespace

void installFaultHandlers()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onUnhandledFault);
}

void removeFaultHandlers() { SetUnhandledExceptionFilter(nullptr); }

void watchNotifications(bool watching)
{
    if (watching && notificationWatch == nullptr)
        notificationWatch = AddVectoredExceptionHandler(1, onNotificationFault);
    if (!watching && notificationWatch != nullptr) {
        RemoveVectoredExceptionHandler(notificationWatch);
        notificationWatch = nullptr;
    }
}

long long nowMilliseconds() { return static_cast<long long>(GetTickCount64()); }

namespace {

DWORD WINAPI watch(void* started)
{
    // Running: the thread's start (its attach notifications, which wait for
    // the loader's lock) is behind it.
    SetEvent(static_cast<HANDLE>(started));
    for (;;) {
        Sleep(25);
        char text[1024];
        const int code = overdueCall(text, sizeof text);
        if (code == 0)
            continue;
        writeMessage(text);
        endModhostNow(code);
    }
}

} // namespace

void startWatchdog()
{
    // A thread that has not started yet cannot start while a library's
    // attach notification holds the loader's lock: the load waits until the
    // watchdog runs, so that it can end a load that never does.
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, watch, started, 0, nullptr);
    if (thread != nullptr) {
        if (started != nullptr)
            WaitForSingleObject(started, 10000);
        CloseHandle(thread);
    }
    // The event stays: the thread may set it after a wait that gave up.
}

void channelToStandardError() { resultChannel = reinterpret_cast<HANDLE>(messageChannel()); }

// The exits the module makes: its imports of the functions that end a
// process lead here.
namespace {

[[noreturn]] void trappedWith(const char* function, unsigned code)
{
    char how[64];
    std::snprintf(how, sizeof how, "called %s(%u)", function, code);
    endWithModuleExit(how);
}

[[noreturn]] void __cdecl trappedExit(int code)
{
    trappedWith("exit", static_cast<unsigned>(code));
}

[[noreturn]] void __cdecl trappedUnderscoreExit(int code)
{
    trappedWith("_exit", static_cast<unsigned>(code));
}

[[noreturn]] void __cdecl trappedUpperExit(int code)
{
    trappedWith("_Exit", static_cast<unsigned>(code));
}

[[noreturn]] void __cdecl trappedQuickExit(int code)
{
    trappedWith("quick_exit", static_cast<unsigned>(code));
}

[[noreturn]] void __cdecl trappedAbort() { endWithModuleExit("called abort()"); }

[[noreturn]] void WINAPI trappedExitProcess(UINT code) { trappedWith("ExitProcess", code); }

BOOL WINAPI trappedTerminateProcess(HANDLE process, UINT code)
{
    if (process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId())
        trappedWith("TerminateProcess", code);
    return TerminateProcess(process, code);
}

// modhost itself never calls exit(): it ends through endModhost. So exit
// handlers run only when something else called it.
void __cdecl onForeignExit() { endWithModuleExit("called exit"); }

} // namespace

void trapExitsWhileLoading()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    std::atexit(onForeignExit);
}

void trapModuleExits(const void* libraryAddress)
{
    static const char* const names[] = {
        "exit", "_exit", "_Exit", "quick_exit", "abort", "ExitProcess", "TerminateProcess"};
    static void* const functions[] = {reinterpret_cast<void*>(&trappedExit),
        reinterpret_cast<void*>(&trappedUnderscoreExit), reinterpret_cast<void*>(&trappedUpperExit),
        reinterpret_cast<void*>(&trappedQuickExit), reinterpret_cast<void*>(&trappedAbort),
        reinterpret_cast<void*>(&trappedExitProcess),
        reinterpret_cast<void*>(&trappedTerminateProcess)};
    // Kept for the life of the process: the entries stay pointed at modhost.
    static auto* traps = new ImportRedirection;
    std::string why;
    traps->replace(libraryAddress, names, functions, 7, why);
}

} // namespace childprocess

using namespace childprocess;

// Every check process is in the job of the module's processes
// (ProcessEnd.h): modhost ending in any way ends them all.
void prepareCheckProcesses() { containModuleProcesses(); }

namespace {

DWORD WINAPI endWithParent(void* parent)
{
    WaitForSingleObject(static_cast<HANDLE>(parent), INFINITE);
    TerminateProcess(GetCurrentProcess(), FaultExitCode);
    return 0;
}

} // namespace

void becomeCheckProcess(const std::string& parent)
{
    uintptr_t handle = 0;
    for (const char c : parent)
        handle = handle * 10 + static_cast<uintptr_t>(c - '0');
    if (handle != 0) {
        HANDLE thread =
            CreateThread(nullptr, 0, endWithParent, reinterpret_cast<HANDLE>(handle), 0, nullptr);
        if (thread != nullptr)
            CloseHandle(thread);
    }
    // A handle of its own: the C runtime closes its copy below.
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
        &resultChannel, 0, FALSE, DUPLICATE_SAME_ACCESS);
    // The module's standard output (the handle and the C runtime's stream,
    // which modhost and the module share) goes to standard error.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    _dup2(_fileno(stderr), _fileno(stdout));
}

CheckResult runIsolated(const CheckProcess& check, unsigned timeoutSeconds)
{
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program)
        return {Verdict::Crashed, "cannot find modhost.exe to start the check in"};
    // The child also watches this handle to modhost and ends when modhost
    // does, for when the job cannot hold it.
    HANDLE self = nullptr;
    DuplicateHandle(
        GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0);
    std::string command = windowsArgument(program) + " " + check.command + " " +
        windowsArgument(check.libraryPath) + " --seed " + std::to_string(check.seed) + " --child " +
        windowsArgument(check.name) + " --parent " +
        std::to_string(reinterpret_cast<uintptr_t>(self));
    for (const std::string& option : check.options)
        command += " " + windowsArgument(option);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return {Verdict::Crashed, "cannot create a pipe for the check"};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    std::string mutableCommand = command;
    // Its calls where modhost reads them, should it end without a word.
    SharedCalls calls;
    const BOOL started = CreateProcessA(nullptr, &mutableCommand[0], nullptr, nullptr, TRUE, 0,
        nullptr, nullptr, &startup, &process);
    calls.handedOver();
    CloseHandle(self);
    if (!started) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return {Verdict::Crashed, "cannot start the check's process"};
    }
    addToModuleJob(process.hProcess);
    CloseHandle(writeEnd);
    CloseHandle(process.hThread);

    std::string output;
    // 64-bit milliseconds: no bound a user can give wraps around.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutSeconds) * 1000;
    bool overdue = false;
    for (;;) {
        DWORD available = 0;
        if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char chunk[4096];
            DWORD got = 0;
            if (ReadFile(readEnd, chunk, available < sizeof chunk ? available : sizeof chunk, &got,
                    nullptr))
                output.append(chunk, got);
            continue;
        }
        if (WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0) {
            DWORD got = 0;
            char chunk[4096];
            while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) &&
                available > 0 &&
                ReadFile(readEnd, chunk, available < sizeof chunk ? available : sizeof chunk, &got,
                    nullptr))
                output.append(chunk, got);
            break;
        }
        if (GetTickCount64() >= deadline) {
            TerminateProcess(process.hProcess, 124);
            WaitForSingleObject(process.hProcess, INFINITE);
            overdue = true;
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    // Whatever the module started in the check's process goes with it.
    endModuleProcesses();
    if (overdue)
        return timedOut(timeoutSeconds);
    char ending[96];
    std::snprintf(ending, sizeof ending,
        "the check's process ended with code 0x%08lx and no result",
        static_cast<unsigned long>(code));
    return readResultLines(output + calls.endLine(code), ending);
}

} // namespace modhost
