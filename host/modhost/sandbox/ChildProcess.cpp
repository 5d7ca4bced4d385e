#include "sandbox/ChildProcess.h"

#include "cli/CommandLine.h"
#include "sandbox/GuardMemory.h"

#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <ctime>
#endif

namespace modhost {
namespace {

constexpr int FaultExitCode = ExitModuleCrashed;

// In a check's process the fault goes to the parent as a protocol line; in
// info and render it goes to the user.
bool reportToUser = false;

void formatFault(char* text, size_t capacity, const char* kind, const char* detail)
{
    if (reportToUser)
        std::snprintf(text, capacity, "modhost: the module crashed: %s\n", detail);
    else
        std::snprintf(text, capacity, "modhost-fault %s %s\n", kind, detail);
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
    return std::string("modhost-result ") + verdictName(result.verdict) + " " + escapeLines(result.message) + "\n";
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
            result.message = space == std::string::npos ? std::string() : unescapeLines(rest.substr(space + 1));
            result.verdict = verdict == "passed"   ? Verdict::Passed
                             : verdict == "failed" ? Verdict::Failed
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

LONG WINAPI onUnhandledFault(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    char text[320];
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
            std::snprintf(detail, sizeof detail, "access violation (%s at 0x%08x)", write ? "write" : "read",
                          static_cast<unsigned>(address));
        }
    } else {
        std::snprintf(detail, sizeof detail, "exception 0x%08lx at 0x%08x",
                      static_cast<unsigned long>(record->ExceptionCode),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(record->ExceptionAddress)));
    }
    formatFault(text, sizeof text, kind, detail);
    writeChannel(text);
    TerminateProcess(GetCurrentProcess(), FaultExitCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::string quoted(const std::string& word)
{
    std::string out = "\"";
    for (const char c : word)
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
}

#else

int resultChannel = -1;

void writeChannel(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(resultChannel, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

void onFault(int signal, siginfo_t* info, void* context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    // Bit 1 of the page-fault error code is set for a write.
    const auto* user = static_cast<const ucontext_t*>(context);
    const bool write = (user->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    char text[320];
    char detail[200];
    char where[160];
    const char* kind = "crash";
    if ((signal == SIGSEGV || signal == SIGBUS) && describeGuardFault(address, write, where, sizeof where)) {
        kind = "guard";
        std::snprintf(detail, sizeof detail, "%s", where);
    } else {
        std::snprintf(detail, sizeof detail, "signal %d (%s) at address 0x%08x", signal, strsignal(signal),
                      static_cast<unsigned>(address));
    }
    formatFault(text, sizeof text, kind, detail);
    writeChannel(text);
    _exit(FaultExitCode);
}

void installFaultHandlers()
{
    // Its own stack, so that a stack overflow in the module is reported too.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        sigaction(signal, &action, nullptr);
}

long long nowMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

#endif

} // namespace

#if defined(_WIN32)

void reportModuleCrashes()
{
    reportToUser = true;
    resultChannel = GetStdHandle(STD_ERROR_HANDLE);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onUnhandledFault);
}

int runChild(const CheckDefinition& check, CheckContext& context)
{
    resultChannel = GetStdHandle(STD_OUTPUT_HANDLE);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onUnhandledFault);
    const CheckResult result = check.run(context);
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
    const std::string command = quoted(program) + " validate " + quoted(context.libraryPath) + " --seed " +
                                std::to_string(context.seed) + " --child " + quoted(check.name);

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
    if (!CreateProcessA(nullptr, &mutableCommand[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return {Verdict::Crashed, "cannot start the check's process"};
    }
    CloseHandle(writeEnd);
    CloseHandle(process.hThread);

    std::string output;
    const DWORD deadline = GetTickCount() + timeoutSeconds * 1000;
    bool timedOut = false;
    for (;;) {
        DWORD available = 0;
        if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char chunk[4096];
            DWORD got = 0;
            if (ReadFile(readEnd, chunk, available < sizeof chunk ? available : sizeof chunk, &got, nullptr))
                output.append(chunk, got);
            continue;
        }
        if (WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0) {
            DWORD got = 0;
            char chunk[4096];
            while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
                   ReadFile(readEnd, chunk, available < sizeof chunk ? available : sizeof chunk, &got, nullptr))
                output.append(chunk, got);
            break;
        }
        if (static_cast<int32_t>(GetTickCount() - deadline) >= 0) {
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
        return {Verdict::Crashed, "timed out after " + std::to_string(timeoutSeconds) + " s"};
    char ending[96];
    std::snprintf(ending, sizeof ending, "the check's process ended with code 0x%08lx and no result",
                  static_cast<unsigned long>(code));
    return interpret(output, ending);
}

#else

void reportModuleCrashes()
{
    reportToUser = true;
    resultChannel = STDERR_FILENO;
    installFaultHandlers();
}

int runChild(const CheckDefinition& check, CheckContext& context)
{
    resultChannel = STDOUT_FILENO;
    installFaultHandlers();
    const CheckResult result = check.run(context);
    writeChannel(resultLine(result).c_str());
    return 0;
}

CheckResult runIsolated(const CheckDefinition& check, CheckContext& context, const std::string&,
                        unsigned timeoutSeconds)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {Verdict::Crashed, "cannot create a pipe for the check"};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return {Verdict::Crashed, "cannot fork a process for the check"};
    }
    if (child == 0) {
        close(channel[0]);
        resultChannel = channel[1];
        installFaultHandlers();
        const CheckResult result = check.run(context);
        writeChannel(resultLine(result).c_str());
        _exit(0);
    }
    close(channel[1]);

    std::string output;
    const long long deadline = nowMilliseconds() + static_cast<long long>(timeoutSeconds) * 1000;
    bool timedOut = false;
    for (;;) {
        const long long left = deadline - nowMilliseconds();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{channel[0], POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left < 1000 ? left : 1000));
        if (ready < 0)
            continue;
        if (ready == 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(channel[0], chunk, sizeof chunk);
        if (got <= 0)
            break; // every writer is gone: the child has ended
        output.append(chunk, static_cast<size_t>(got));
    }
    close(channel[0]);
    if (timedOut)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (timedOut)
        return {Verdict::Crashed, "timed out after " + std::to_string(timeoutSeconds) + " s"};
    char ending[128];
    if (WIFSIGNALED(status))
        std::snprintf(ending, sizeof ending, "killed by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
        std::snprintf(ending, sizeof ending, "the check's process exited with code %d and no result",
                      WEXITSTATUS(status));
    return interpret(output, ending);
}

#endif

} // namespace modhost
