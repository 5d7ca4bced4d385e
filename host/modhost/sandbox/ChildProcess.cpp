// The portable part of the check processes and of the guards on calls into
// the module: the channel's lines, the texts of a fault and of a hang, and
// the guarded load. ChildProcessPosix.cpp and ChildProcessWindows.cpp hold
// the rest, one of them built for each target.
#include "sandbox/ChildProcess.h"

#include "base/Errors.h"
#include "sandbox/AbiGate.h"
#include "sandbox/ChildProcessPlatform.h"
#include "sandbox/RunningCall.h"

#include <atomic>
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

// The line a call that does not return is reported with, and its exit code.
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

bool loadingLibrary() { return loading; }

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

int overdueCall(char* text, size_t capacity)
{
    const long long since = runningSince.load();
    const unsigned seconds = watchdogSeconds.load();
    if (since == 0 || seconds == 0 ||
        nowMilliseconds() - since < static_cast<long long>(seconds) * 1000)
        return 0;
    return formatHang(text, capacity, seconds);
}

std::string resultLine(const CheckResult& result)
{
    return std::string("modhost-result ") + verdictName(result.verdict) + " " +
        escapeLines(result.message) + "\n";
}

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

} // namespace childprocess

using namespace childprocess;

void noteRunningCall(const char* request, uint32_t from, uint32_t to)
{
    runningRequest = request;
    runningFrom = from;
    runningTo = to;
    if (watchdogSeconds.load(std::memory_order_relaxed) != 0)
        runningSince = nowMilliseconds();
}

void noteNoCall() { runningSince = 0; }

void endWithBrokenConvention(const char* detail)
{
    char call[96];
    describeRunningCall(call, sizeof call);
    std::fprintf(
        stderr, "modhost: the module broke the calling convention in %s: %s\n", call, detail);
    std::fflush(stderr);
    std::_Exit(FaultExitCode);
}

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

void reportModuleCrashes(unsigned timeoutSeconds)
{
    reportToUser = true;
    channelToStandardError();
    installFaultHandlers();
    guardCalls(timeoutSeconds);
    installAbiGate(AbiViolations::EndModhost);
}

int runChild(const std::function<CheckResult()>& check)
{
    installFaultHandlers();
    const CheckResult result = check();
    writeChannel(resultLine(result).c_str());
    return 0;
}

} // namespace modhost
