// How modhost ends on Windows, and the processes a module starts: they are
// in a job object that modhost joins before the library loads, which kills
// them all when modhost's handle to it closes.
#include "sandbox/ProcessEnd.h"

#include "io/OutputFile.h"
#include "sandbox/ChildProcessPlatform.h"

#include <cstdio>
#include <windows.h>

namespace modhost {
namespace {

HANDLE moduleJob = nullptr;
// Whether modhost is in the job itself, so that the processes it starts (and
// those they start) are in it from the moment they exist.
bool inModuleJob = false;

BOOL WINAPI onConsoleSignal(DWORD)
{
    removeTemporaryOutputs();
    endModuleProcesses();
    // The exit code a console process ended by Ctrl-C has.
    childprocess::noteOwnEnd(
        static_cast<long>(GetCurrentProcessId()), static_cast<int>(0xC000013Au), false);
    TerminateProcess(GetCurrentProcess(), 0xC000013A);
    return TRUE;
}

} // namespace

void prepareEnding() { SetConsoleCtrlHandler(onConsoleSignal, TRUE); }

void containModuleProcesses()
{
    if (moduleJob != nullptr)
        return;
    moduleJob = CreateJobObjectA(nullptr, nullptr);
    if (moduleJob == nullptr)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(
            moduleJob, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(moduleJob);
        moduleJob = nullptr;
        return;
    }
    // A process put in the job after it was created is outside it while it
    // starts. If modhost ends in that moment, the process can be left stuck
    // in its start-up. So modhost joins the job itself. Where it cannot (its
    // caller's job does not nest), each check process is put in afterwards.
    inModuleJob = AssignProcessToJobObject(moduleJob, GetCurrentProcess()) != FALSE;
}

void addToModuleJob(void* process)
{
    if (moduleJob != nullptr && !inModuleJob)
        AssignProcessToJobObject(moduleJob, static_cast<HANDLE>(process));
}

void endModuleProcesses()
{
    if (moduleJob == nullptr)
        return;
    // Each process of the job but modhost.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[255];
    } ids{};
    ids.list.NumberOfAssignedProcesses = 256;
    if (!QueryInformationJobObject(
            moduleJob, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
        return;
    const DWORD self = GetCurrentProcessId();
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 256; ++i) {
        const DWORD id = static_cast<DWORD>(ids.list.ProcessIdList[i]);
        if (id == self)
            continue;
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (process == nullptr)
            continue;
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

void endModhostNow(int code)
{
    childprocess::noteOwnEnd(static_cast<long>(GetCurrentProcessId()), code, false);
    removeTemporaryOutputs();
    endModuleProcesses();
    // No exit handler and no detach notification runs: the module's code has
    // had its last watched call.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    for (;;)
        Sleep(INFINITE);
}

} // namespace modhost
