// The portable part of the check processes and of the guards on calls into
// the module: the texts of a fault and of a hang, the guarded load, and the
// end of a check's process, which writes its result (ResultLines.h).
// ChildProcessPosix.cpp and ChildProcessWindows.cpp hold the rest, one of
// them built for each target.
#include "sandbox/ChildProcess.h"

#include "base/Errors.h"
#include "io/FilePaths.h"
#include "io/OutputFile.h"
#include "sandbox/AbiGate.h"
#include "sandbox/ChildProcessPlatform.h"
#include "sandbox/ProcessEnd.h"
#include "sandbox/ResultLines.h"
#include "sandbox/RunningCall.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace modhost {
namespace childprocess {
namespace {

// In a check's process the fault goes to the parent as a protocol line; in
// info and render it goes to the user.
bool reportToUser = false;

// What runs now and how modhost ends (ChildProcessPlatform.h): its own
// until watchModhost shares it with the watcher.
CallState ownState;
CallState* calls = &ownState;

// Set by a check whose finding a fault is (noteFaultsFail).
const char* volatile faultsFailWith = nullptr;
// When it started, in the watchdog's milliseconds; 0 while no call runs.
std::atomic<long long> runningSince{0};
std::atomic<unsigned> watchdogSeconds{0};

void describeRunningCall(char* text, size_t capacity)
{
    const char* request = calls->request;
    if (request == nullptr)
        std::snprintf(text, capacity, "modhost's own code");
    else if (std::strcmp(request, "process") == 0)
        std::snprintf(text, capacity, "process of samples %u..%u%s",
            static_cast<unsigned>(calls->from), static_cast<unsigned>(calls->to),
            calls->beforeOpen ? BeforeOpen : "");
    else
        std::snprintf(text, capacity, "%s", request);
}

const char* phaseVerb() { return calls->phase == LibraryPhase::Loading ? "load" : "unload"; }

// The line a call that does not return is reported with, and its exit code.
int formatHang(char* text, size_t capacity, unsigned seconds)
{
    if (calls->phase != LibraryPhase::Calling) {
        std::snprintf(text, capacity, "modhost: cannot %s %s: the %s did not end within %u s\n",
            phaseVerb(), calls->loadingPath, phaseVerb(), seconds);
        return ExitNoInput;
    }
    char call[96];
    describeRunningCall(call, sizeof call);
    std::snprintf(
        text, capacity, "modhost: the module did not return from %s within %u s\n", call, seconds);
    return FaultExitCode;
}

// A bound of 0 seconds means none: the watchdog never fires.
void guardCalls(unsigned timeoutSeconds)
{
    watchdogSeconds = timeoutSeconds;
    static bool watching = false;
    if (timeoutSeconds > 0 && !watching) {
        watching = true;
        startWatchdog();
    }
}

} // namespace

bool loadingLibrary() { return calls->phase != LibraryPhase::Calling; }

int formatFault(char* text, size_t capacity, const char* kind, const char* detail)
{
    char call[96];
    describeRunningCall(call, sizeof call);
    if (calls->phase != LibraryPhase::Calling) {
        std::snprintf(text, capacity, "modhost: cannot %s %s: it faulted while %sing: %s\n",
            phaseVerb(), calls->loadingPath, phaseVerb(), detail);
        return ExitNoInput;
    }
    const char* situation = faultsFailWith;
    if (reportToUser)
        std::snprintf(text, capacity, "modhost: the module crashed in %s: %s\n", call, detail);
    else if (situation != nullptr && std::strcmp(kind, "guard") != 0)
        std::snprintf(
            text, capacity, "modhost-fault fail crashed in %s %s: %s\n", call, situation, detail);
    else if (std::strcmp(kind, "guard") == 0)
        std::snprintf(text, capacity, "modhost-fault %s %s\n", kind, detail);
    else
        std::snprintf(text, capacity, "modhost-fault %s %s in %s\n", kind, detail, call);
    return FaultExitCode;
}

namespace {

int formatExitFor(char* text, size_t capacity, const char* how, bool toUser)
{
    if (calls->phase != LibraryPhase::Calling) {
        std::snprintf(text, capacity, "modhost: cannot %s %s: it %s while %sing\n", phaseVerb(),
            calls->loadingPath, how, phaseVerb());
        return ExitNoInput;
    }
    char call[96];
    if (insideModule())
        describeRunningCall(call, sizeof call);
    else
        std::snprintf(
            call, sizeof call, "none of modhost's calls (from a thread or handler of its own)");
    std::snprintf(text, capacity, "%sthe module %s in %s\n",
        toUser ? "modhost: " : "modhost-fault crash ", how, call);
    return FaultExitCode;
}

} // namespace

int formatExit(char* text, size_t capacity, const char* how)
{
    return formatExitFor(text, capacity, how, reportToUser);
}

int formatProcessEnd(char* text, size_t capacity, const char* how)
{
    return formatExitFor(text, capacity, how, true);
}

void shareCallState(CallState* shared, long process)
{
    shared->phase = calls->phase;
    std::memcpy(shared->loadingPath, calls->loadingPath, sizeof shared->loadingPath);
    shared->request = calls->request;
    shared->from = calls->from;
    shared->to = calls->to;
    shared->beforeOpen = calls->beforeOpen;
    shared->depth = calls->depth.load();
    shared->libraryLoaded = calls->libraryLoaded;
    shared->process = process;
    calls = shared;
}

void keepCallStateToItself()
{
    if (calls == &ownState)
        return;
    shareCallState(&ownState, 0);
}

void readCallState(CallState* shared) { calls = shared; }

std::string checkProcessEnd(CallState* check, const char* how)
{
    CallState* own = calls;
    calls = check;
    char text[1024];
    formatExitFor(text, sizeof text, how, false);
    calls = own;
    return text;
}

void noteOwnEnd(long process, int code, bool bySignal)
{
    if (calls->process == 0 || calls->process != process || calls->ended)
        return;
    calls->endedWith = code;
    calls->endedBySignal = bySignal;
    calls->ended = true;
}

int overdueCall(char* text, size_t capacity)
{
    const long long since = runningSince.load();
    const unsigned seconds = watchdogSeconds.load();
    if (since == 0 || seconds == 0 ||
        nowMilliseconds() - since < static_cast<long long>(seconds) * 1000)
        return 0;
    return formatHang(text, capacity, seconds);
}

} // namespace childprocess

using namespace childprocess;

void noteRunningCall(const char* request, uint32_t from, uint32_t to, bool beforeOpen)
{
    calls->request = request;
    calls->from = from;
    calls->to = to;
    calls->beforeOpen = beforeOpen;
    if (watchdogSeconds.load(std::memory_order_relaxed) != 0)
        runningSince = nowMilliseconds();
}

void noteNoCall() { runningSince = 0; }

void enterModule() { ++calls->depth; }
void leaveModule() { --calls->depth; }
bool insideModule() { return calls->depth.load() > 0; }

namespace {

// abort() in the module, while its faults are findings: the C library's
// ending, on either system, raises SIGABRT first.
void onAbort(int)
{
    char text[1024];
    const int code = formatFault(text, sizeof text, "crash", "abort (SIGABRT)");
    writeChannel(text);
    std::_Exit(code);
}

} // namespace

void noteFaultsFail(const char* situation)
{
    faultsFailWith = situation;
    std::signal(SIGABRT, situation != nullptr ? onAbort : SIG_DFL);
}

void endWithBrokenConvention(const char* detail)
{
    char call[96];
    describeRunningCall(call, sizeof call);
    std::fprintf(messageStream(), "modhost: the module broke the calling convention in %s: %s\n",
        call, detail);
    std::fflush(messageStream());
    endModhostNow(FaultExitCode);
}

namespace {

// Runs `step`, which loads or unloads the library, as `which`: under the
// fault handlers and the watchdog, a fault, a hang or an exit there being
// the library's failure to load or unload.
template <class Step>
void inLibraryPhase(LibraryPhase which, const char* name, unsigned timeoutSeconds, Step step)
{
    installFaultHandlers();
    const unsigned callBound = watchdogSeconds;
    guardCalls(timeoutSeconds);
    calls->phase = which;
    watchNotifications(true);
    noteRunningCall(name);
    step();
    noteNoCall();
    watchNotifications(false);
    calls->phase = LibraryPhase::Calling;
    watchdogSeconds = callBound;
    if (!reportToUser)
        removeFaultHandlers();
}

} // namespace

void loadLibraryGuarded(
    sephost::ModuleLibrary& library, const std::string& path, unsigned timeoutSeconds)
{
    std::snprintf(calls->loadingPath, sizeof calls->loadingPath, "%s", path.c_str());
    calls->libraryLoaded = true;
    containModuleProcesses();
    trapExitsWhileLoading();
    bool loaded = false;
    // The file itself, wherever the module takes the current directory.
    inLibraryPhase(LibraryPhase::Loading, "load", timeoutSeconds,
        [&] { loaded = library.load(absolutePath(path), path); });
    if (!loaded)
        throw InputError(library.error());
    trapModuleExits(reinterpret_cast<const void*>(library.main()));
}

void unloadLibraryGuarded(sephost::ModuleLibrary& library, unsigned timeoutSeconds)
{
    if (library.loaded())
        inLibraryPhase(
            LibraryPhase::Unloading, "unload", timeoutSeconds, [&] { library.unload(); });
}

void endModhost(int code)
{
    std::fflush(nullptr);
    endModhostNow(code);
}

GuardedLibrary::GuardedLibrary(const std::string& path, unsigned timeoutSeconds)
    : timeout(timeoutSeconds)
{
    loadLibraryGuarded(loaded, path, timeoutSeconds);
}

GuardedLibrary::~GuardedLibrary() { unload(); }

void GuardedLibrary::unload() { unloadLibraryGuarded(loaded, timeout); }

void reportModuleCrashes(unsigned timeoutSeconds)
{
    reportToUser = true;
    channelToStandardError();
    installFaultHandlers();
    guardCalls(timeoutSeconds);
    installAbiGate(AbiViolations::EndModhost);
}

void runChild(const std::function<CheckResult()>& check)
{
    installFaultHandlers();
    const CheckResult result = check();
    writeChannel(resultLines(result).c_str());
    // The check is over: its process ends here, the library still loaded,
    // so that no unload of the module's keeps the parent waiting.
    endModhostNow(0);
}

namespace childprocess {

void endWithModuleExit(const char* how)
{
    char text[1024];
    const int code = formatExit(text, sizeof text, how);
    if (loadingLibrary() || reportToUser)
        writeMessage(text);
    else
        writeChannel(text);
    endModhostNow(code);
}

} // namespace childprocess

} // namespace modhost
