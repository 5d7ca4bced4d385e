#include "sandbox/ChildProcess.h"

#include "cli/CommandLine.h"
#include "sandbox/GuardMemory.h"
#include "sandbox/RunningCall.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace modhost {
namespace {

constexpr int FaultExitCode = ExitModuleCrashed;

// In a check's process the fault goes to the parent as a protocol line; in
// info and render it goes to the user.
bool reportToUser = false;

// While a library loads, a fault or a hang is the library's failure to load.
volatile bool loading = false;
char loadingPath[512];

// The call into the module that runs now (RunningCall.h).
const char* volatile runningRequest = nullptr;
volatile uint32_t runningFrom = 0;
volatile uint32_t runningTo = 0;
// When it started, in the watchdog's milliseconds; 0 while no call runs.
std::atomic<long long> runningSince{0};
std::atomic<unsigned> watchdogSeconds{0};

long long nowMilliseconds();

void describeRunningCall(char* text, size_t capacity)
{
    const char* request = runningRequest;
    if (request == nullptr)
        std::snprintf(text, capacity, "modhost's own code");
    else if (std::strcmp(request, "process") == 0)
        std::snprintf(text, capacity, "process of samples %u..%u",
            static_cast<unsigned>(runningFrom), static_cast<unsigned>(runningTo));
    else
        std::snprintf(text, capacity, "%s", request);
}

// The line a fault is reported with, and the exit code that goes with it.
int formatFault(char* text, size_t capacity, const char* kind, const char* detail)
{
    char call[96];
    describeRunningCall(call, sizeof call);
    if (loading) {
        std::snprintf(text, capacity, "modhost: cannot load %s: it faulted while loading: %s\n",
            loadingPath, detail);
        return ExitNoInput;
    }
    if (reportToUser)
        std::snprintf(text, capacity, "modhost: the module crashed in %s: %s\n", call, detail);
    else if (std::strcmp(kind, "guard") == 0)
        std::snprintf(text, capacity, "modhost-fault %s %s\n", kind, detail);
    else
        std::snprintf(text, capacity, "modhost-fault %s %s in %s\n", kind, detail, call);
    return FaultExitCode;
}

// The line a call that does not return is reported with, and its exit code.
int formatHang(char* text, size_t capacity, unsigned seconds);

// For the watchdog: 0 while no call has run past its bound; else the exit
// code, with the message in `text`.
int overdueCall(char* text, size_t capacity)
{
    const long long since = runningSince.load();
    const unsigned seconds = watchdogSeconds.load();
    if (since == 0 || seconds == 0 ||
        nowMilliseconds() - since < static_cast<long long>(seconds) * 1000)
        return 0;
    return formatHang(text, capacity, seconds);
}

int formatHang(char* text, size_t capacity, unsigned seconds)
{
    if (loading) {
        std::snprintf(text, capacity, "modhost: cannot load %s: the load did not end within %u s\n",
            loadingPath, seconds);
        return ExitNoInput;
    }
    char call[96];
    describeRunningCall(call, sizeof call);
    std::snprintf(
        text, capacity, "modhost: the module did not return from %s within %u s\n", call, seconds);
    return FaultExitCode;
}

std::string escapeLines(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\n')
            escaped += "\\n";
        else if (c == '\\')
            escaped += "\\\\";
        else
            escaped += c;
    }
    return escaped;
}

std::string unescapeLines(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            plain += text[i + 1] == 'n' ? '\n' : text[i + 1];
            ++i;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

std::string resultLine(const CheckResult& result)
{
    return std::string("modhost-result ") + verdictName(result.verdict) + " " +
        escapeLines(result.message) + "\n";
}

// Reads what the child wrote into a verdict. `ending` says how the process
// ended when it wrote no result line.
CheckResult interpret(const std::string& output, const std::string& ending)
{
    std::string faultKind;
    std::string faultText;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 15, "modhost-result ") == 0) {
            const std::string rest = line.substr(15);
            const size_t space = rest.find(' ');
            const std::string verdict = rest.substr(0, space);
            CheckResult result;
            result.message =
                space == std::string::npos ? std::string() : unescapeLines(rest.substr(space + 1));
            result.verdict = verdict == "passed" ? Verdict::Passed
                : verdict == "failed"            ? Verdict::Failed
                                                 : Verdict::Skipped;
            return result;
        }
        if (line.compare(0, 14, "modhost-fault ") == 0) {
            const std::string rest = line.substr(14);
            const size_t space = rest.find(' ');
            faultKind = rest.substr(0, space);
            faultText = space == std::string::npos ? std::string() : rest.substr(space + 1);
        }
    }
    if (faultKind == "guard")
        return {Verdict::Failed, "the module made a " + faultText};
    if (!faultKind.empty())
        return {Verdict::Crashed, faultText};
    return {Verdict::Crashed, ending};
}

#if defined(_WIN32)

HANDLE resultChannel = INVALID_HANDLE_VALUE;

void writeChannel(const char* text)
{
    DWORD written = 0;
    WriteFile(resultChannel, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// A fault while loading is the user's to read; any other goes where the
// mode says (the parent's pipe, or standard error in info and render).
void writeFaultLine(const char* text)
{
    if (loading) {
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

void installFaultHandlers()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onUnhandledFault);
}

void removeFaultHandlers() { SetUnhandledExceptionFilter(nullptr); }

long long nowMilliseconds() { return static_cast<long long>(GetTickCount64()); }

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

void startWatchdog()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    HANDLE thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
}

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

#else

int resultChannel = -1;

void writeChannel(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(resultChannel, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// A fault while loading is the user's to read; any other goes where the
// mode says (the parent's pipe, or standard error in info and render).
void writeFaultLine(const char* text)
{
    if (loading) {
        const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
        (void)ignored;
    } else {
        writeChannel(text);
    }
}

void onFault(int signal, siginfo_t* info, void* context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    // Bit 1 of the page-fault error code is set for a write.
    const auto* user = static_cast<const ucontext_t*>(context);
    const bool write = (user->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    char text[1024];
    char detail[200];
    char where[160];
    const char* kind = "crash";
    if ((signal == SIGSEGV || signal == SIGBUS) &&
        describeGuardFault(address, write, where, sizeof where)) {
        kind = "guard";
        std::snprintf(detail, sizeof detail, "%s", where);
    } else {
        std::snprintf(detail, sizeof detail, "signal %d (%s) at address 0x%08x", signal,
            strsignal(signal), static_cast<unsigned>(address));
    }
    const int code = formatFault(text, sizeof text, kind, detail);
    writeFaultLine(text);
    _exit(code);
}

const int FaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

void installFaultHandlers()
{
    // Its own stack, so that a stack overflow in the module is reported too.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action { };
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : FaultSignals)
        sigaction(signal, &action, nullptr);
}

void removeFaultHandlers()
{
    for (const int signal : FaultSignals)
        std::signal(signal, SIG_DFL);
}

long long nowMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void* watch(void*)
{
    for (;;) {
        const timespec pause{0, 25 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        char text[1024];
        const int code = overdueCall(text, sizeof text);
        if (code == 0)
            continue;
        const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
        (void)ignored;
        _exit(code);
    }
    return nullptr;
}

void startWatchdog()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, watch, nullptr) == 0)
        pthread_detach(thread);
}

#endif

// A bound of 0 seconds means none: the watchdog never fires.
void guardCalls(unsigned timeoutSeconds)
{
    watchdogSeconds = timeoutSeconds;
    if (timeoutSeconds > 0)
        startWatchdog();
}

} // namespace

void noteRunningCall(const char* request, uint32_t from, uint32_t to)
{
    runningRequest = request;
    runningFrom = from;
    runningTo = to;
    if (watchdogSeconds.load(std::memory_order_relaxed) != 0)
        runningSince = nowMilliseconds();
}

void noteNoCall() { runningSince = 0; }

void loadLibraryGuarded(
    sephost::ModuleLibrary& library, const std::string& path, unsigned timeoutSeconds)
{
    std::snprintf(loadingPath, sizeof loadingPath, "%s", path.c_str());
    installFaultHandlers();
    const unsigned callBound = watchdogSeconds;
    guardCalls(timeoutSeconds);
    loading = true;
    noteRunningCall("load");
    const bool loaded = library.load(path);
    noteNoCall();
    loading = false;
    watchdogSeconds = callBound;
    if (!reportToUser)
        removeFaultHandlers();
    if (!loaded)
        throw InputError(library.error());
}

#if defined(_WIN32)

void reportModuleCrashes(unsigned timeoutSeconds)
{
    reportToUser = true;
    resultChannel = GetStdHandle(STD_ERROR_HANDLE);
    installFaultHandlers();
    guardCalls(timeoutSeconds);
}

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

int runChild(const CheckDefinition& check, CheckContext& context)
{
    installFaultHandlers();
    const CheckResult result = runCheck(check, context);
    writeChannel(resultLine(result).c_str());
    return 0;
}

CheckResult runIsolated(const CheckDefinition& check, CheckContext& context, const std::string&,
    unsigned timeoutSeconds)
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
    const std::string command = quoted(program) + " validate " + quoted(context.libraryPath) +
        " --seed " + std::to_string(context.seed) + " --child " + quoted(check.name) +
        " --parent " + std::to_string(reinterpret_cast<uintptr_t>(self));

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
    bool timedOut = false;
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
            timedOut = true;
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    if (timedOut)
        return {Verdict::TimedOut, "timed out after " + std::to_string(timeoutSeconds) + " s"};
    char ending[96];
    std::snprintf(ending, sizeof ending,
        "the check's process ended with code 0x%08lx and no result",
        static_cast<unsigned long>(code));
    return interpret(output, ending);
}

#else

void reportModuleCrashes(unsigned timeoutSeconds)
{
    reportToUser = true;
    resultChannel = STDERR_FILENO;
    installFaultHandlers();
    guardCalls(timeoutSeconds);
}

void prepareCheckProcesses()
{
    // An ignored SIGCHLD makes the system reap children itself, and
    // waitpid could never report how a check's process ended.
    std::signal(SIGCHLD, SIG_DFL);
}

void becomeCheckProcess(const std::string&) { }

int runChild(const CheckDefinition& check, CheckContext& context)
{
    resultChannel = STDOUT_FILENO;
    installFaultHandlers();
    const CheckResult result = runCheck(check, context);
    writeChannel(resultLine(result).c_str());
    return 0;
}

namespace {

void runInChild(const CheckDefinition& check, CheckContext& context, int channel, pid_t parent)
{
    // Its own process group, so that a timeout ends whatever it started;
    // and it dies with modhost.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(FaultExitCode);
    // The module's prints must not mix with the report on standard output.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    resultChannel = channel;
    installFaultHandlers();
    const CheckResult result = runCheck(check, context);
    writeChannel(resultLine(result).c_str());
    _exit(0);
}

} // namespace

CheckResult runIsolated(const CheckDefinition& check, CheckContext& context, const std::string&,
    unsigned timeoutSeconds)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {Verdict::Crashed,
            std::string("cannot create a pipe for the check: ") + std::strerror(errno)};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(channel[0]);
        close(channel[1]);
        return {Verdict::Crashed,
            std::string("cannot fork a process for the check: ") + std::strerror(error)};
    }
    if (child == 0) {
        close(channel[0]);
        runInChild(check, context, channel[1], parent);
    }
    setpgid(child, child); // also here, so that the group exists before any kill
    close(channel[1]);

    std::string output;
    const long long deadline = nowMilliseconds() + static_cast<long long>(timeoutSeconds) * 1000;
    bool timedOut = false;
    std::string lost;
    for (;;) {
        const long long left = deadline - nowMilliseconds();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{channel[0], POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left < 1000 ? left : 1000));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            lost = std::string("cannot wait for the check's output: ") + std::strerror(errno);
            timedOut = true; // end the child: nothing more can be read from it
            break;
        }
        if (ready == 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(channel[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // every writer is gone: the child has ended
        output.append(chunk, static_cast<size_t>(got));
    }
    close(channel[0]);
    if (timedOut) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (!lost.empty())
        return {Verdict::Crashed, lost};
    if (timedOut)
        return {Verdict::TimedOut, "timed out after " + std::to_string(timeoutSeconds) + " s"};
    if (waited < 0)
        return {Verdict::Crashed,
            std::string("cannot learn how the check's process ended: ") + std::strerror(errno)};
    char ending[128];
    if (WIFSIGNALED(status))
        std::snprintf(ending, sizeof ending, "killed by signal %d (%s)", WTERMSIG(status),
            strsignal(WTERMSIG(status)));
    else
        std::snprintf(ending, sizeof ending,
            "the check's process exited with code %d and no result", WEXITSTATUS(status));
    return interpret(output, ending);
}

#endif

} // namespace modhost
