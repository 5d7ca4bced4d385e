// The check processes and the guards on calls into the module, on Windows
// (as Wine runs it): a check runs in a new modhost.exe started with --child,
// faults arrive at the unhandled-exception filter, and the watchdog is a
// thread that ends the process with TerminateProcess.
#include "sandbox/ChildProcess.h"

#include "sandbox/ChildProcessPlatform.h"
#include "sandbox/GuardMemory.h"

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

void writeChannel(const char* text)
{
    DWORD written = 0;
    WriteFile(resultChannel, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

namespace {

// A fault while loading is the user's to read; any other goes where the
// mode says (the parent's pipe, or standard error in info and render).
void writeFaultLine(const char* text)
{
    if (loadingLibrary()) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
            &written, nullptr);
    } else {
        writeChannel(text);
    }
}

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
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void installFaultHandlers()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onUnhandledFault);
}

void removeFaultHandlers() { SetUnhandledExceptionFilter(nullptr); }

long long nowMilliseconds() { return static_cast<long long>(GetTickCount64()); }

namespace {

DWORD WINAPI watch(void*)
{
    for (;;) {
        Sleep(25);
        char text[1024];
        const int code = overdueCall(text, sizeof text);
        if (code == 0)
            continue;
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
            &written, nullptr);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    }
}

} // namespace

void startWatchdog()
{
    HANDLE thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
}

void channelToStandardError() { resultChannel = GetStdHandle(STD_ERROR_HANDLE); }

namespace {

std::string quoted(const std::string& word)
{
    std::string out = "\"";
    for (const char c : word)
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
}

// Every check process is in this job; closing modhost's handle to it
// (modhost ending in any way) ends them all.
HANDLE checkJob = nullptr;
// Whether modhost is in the job itself, so that the processes it starts are
// in it from the moment they exist.
bool inCheckJob = false;

} // namespace
} // namespace childprocess

using namespace childprocess;

void prepareCheckProcesses()
{
    if (checkJob != nullptr)
        return;
    checkJob = CreateJobObjectA(nullptr, nullptr);
    if (checkJob == nullptr)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(
            checkJob, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(checkJob);
        checkJob = nullptr;
        return;
    }
    // A check process put in the job after it was created is outside it
    // while it starts. If modhost ends in that moment, the process can be
    // left stuck in its start-up, before its own watch on modhost has begun.
    // So modhost joins the job itself, and what it starts is in the job from
    // its creation. Where it cannot join (its caller's job does not nest),
    // each check process is put in afterwards.
    inCheckJob = AssignProcessToJobObject(checkJob, GetCurrentProcess()) != FALSE;
}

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
    std::string command = quoted(program) + " validate " + quoted(check.libraryPath) + " --seed " +
        std::to_string(check.seed) + " --child " + quoted(check.name) + " --parent " +
        std::to_string(reinterpret_cast<uintptr_t>(self));
    for (const std::string& option : check.options)
        command += " " + quoted(option);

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
    const BOOL started = CreateProcessA(nullptr, &mutableCommand[0], nullptr, nullptr, TRUE, 0,
        nullptr, nullptr, &startup, &process);
    CloseHandle(self);
    if (!started) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return {Verdict::Crashed, "cannot start the check's process"};
    }
    if (checkJob != nullptr && !inCheckJob)
        AssignProcessToJobObject(checkJob, process.hProcess);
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
    if (overdue)
        return timedOut(timeoutSeconds);
    char ending[96];
    std::snprintf(ending, sizeof ending,
        "the check's process ended with code 0x%08lx and no result",
        static_cast<unsigned long>(code));
    return interpret(output, ending);
}

} // namespace modhost
