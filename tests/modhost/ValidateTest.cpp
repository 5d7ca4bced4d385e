// modhost validate proves itself: our module passes every check, and each
// deliberately faulty module fails exactly the check written for its fault
// and passes all the others.
#include "ModhostSupport.h"

#include "support/TableRow.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using septest::faultyLibrary;
using septest::modhost;
using septest::ourLibrary;
using septest::verdictsOf;

using septest::listedChecks;

TEST(Validate, OurModulePassesEveryCheck)
{
    const septest::ProgramRun run = modhost({"validate", ourLibrary(), "--json"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    const auto verdicts = verdictsOf(run.out);
    ASSERT_FALSE(listedChecks().empty());
    EXPECT_EQ(listedChecks().size(), verdicts.size()) << run.out;
    for (const std::string& check : listedChecks()) {
        const auto found = verdicts.find(check);
        ASSERT_NE(found, verdicts.end()) << check << " missing from\n" << run.out;
        EXPECT_EQ("passed", found->second) << check << "\n" << run.out;
    }
}

struct FaultCase : septest::Row {
    const char* module; // built from tests/modhost/faulty/ into faulty/<module>/
    const char* check; // the one check it must fail
    const char* finding; // a part of that check's message: the fault named
    // How the check judges it: "failed" for a breach of the host contract
    // (an error), "warned" for a rule of a portable module (a warning).
    const char* verdict = "failed";
};

const FaultCase faultCases[] = {
    {"DescriptorByte", "descriptor-byte", "descriptor", "first instance: byte 52 is 01, not 00"},
    {"DefaultFollowsSetting", "default-follows-setting", "opcodes",
        "describe-pin 1 after updates gave another description than before open: its default text "
        "\"0\", not \"1\""},
    {"AboutTextOnHeap", "about-text-on-heap", "texts",
        "the about text lies outside the library's loaded image"},
    {"SampleRateInAbout", "sample-rate-in-about", "texts",
        "the about text reads \"Velmor Time: tempo to delay time, at 96000 Hz\" once its instance "
        "was closed and others came and went, not \"Velmor Time: tempo to delay time, at 44100 "
        "Hz\""},
    {"HostCallInMain", "host-call-in-main", "descriptor",
        "first instance: main called the host 1 time(s), first: asks the host's sample time"},
    {"MisnamedHostCall", "misnamed-host-call", "descriptor",
        "host call(s) named the instance by another address than its descriptor's, first: status "
        "of pin 3 \"delay time\": OneShot (1) at sample 10 named the module's own address"},
    {"DescribePastEnd", "describe-past-end", "opcodes",
        "describe-pin 4 before open (past the last pin) wrote to the record"},
    {"StrayHostCall", "stray-host-call", "states",
        "opcode 2 (fresh; index -1): the module made a host call no host expects here: status of "
        "pin 3"},
    {"LateEvent", "late-event", "block-split", "blocks of 1 frame, \"delay time\": frame "},
    {"SleepAfterCalls", "sleep-after-calls", "block-split",
        "quiet session in blocks of 64: first sleep request in the block of samples 64..128"},
    {"SleepWithQueuedEvent", "sleep-with-queued-event", "sleep",
        "kept processing: sleep request in the block at sample "},
    {"SleepWhileStreaming", "sleep-while-streaming", "sleep",
        "asleep when asked, outputs held, \"delay time\": frame "},
    {"WritePastBlock", "write-past-block", "guard-pages",
        "the module made a write 0 bytes past the end of the \"delay time\" buffer (block of 64 "
        "frames at offset 0)"},
    {"ReadBeforeBlock", "read-before-block", "guard-pages",
        "the module made a read 4 bytes before the \"BPM\" buffer (block of 64 frames at offset "
        "0)"},
    {"WriteOnEmptyBlock", "write-on-empty-block", "guard-pages",
        "past the end of the \"delay time\" buffer (block of 0 frames at offset 0)"},
    {"ClobberedRegister", "clobbered-register", "abi", "process: edi changed from "},
    {"ResetFloatingPointControl", "reset-floating-point-control", "abi",
        "process: MXCSR control changed from 0x00009fe0 to 0x00001f80"},
    {"SharedState", "shared-state", "isolation",
        "second instance, \"delay time\": frame 48 differs"},
    {"SharedCountdown", "shared-countdown", "isolation",
        ", alone sleep request in the block at 5240"},
    {"LeakedEvent", "leaked-event", "lifetime",
        "1000 create/open/process/close cycles: heap grew by "},
    {"SubnormalOutput", "subnormal-output", "output-sanity", "\"delay time\" frame 64 is subnormal",
        "warned"},
    {"ReleasedEvent", "released-event", "realtime",
        "free (allocator): 1024 calls in 64 of 72 process calls with 16 updates per block; the "
        "first 16 in the "
        "process call of samples 2048..2304",
        "warned"},
#if defined(_WIN32)
    {"LockedProcess", "locked-process", "realtime",
        "EnterCriticalSection (lock or wait): 72 calls in 72 of 72 process calls with 16 updates "
        "per block; the first "
        "1 in the process call of samples 2048..2304",
        "warned"},
#else
    {"LockedProcess", "locked-process", "realtime",
        "pthread_mutex_lock (lock or wait): 72 calls in 72 of 72 process calls with 16 updates per "
        "block; the first 1 "
        "in the process call of samples 2048..2304",
        "warned"},
    {"ReleasedEventBindNow", "released-event-bind-now", "realtime",
        "free (allocator): 1024 calls in 64 of 72 process calls with 16 updates per block; the "
        "first 16 in the "
        "process call of samples 2048..2304",
        "warned"},
#endif
    {"PlainClockCompare", "plain-clock-compare", "clock-origin",
        "started at sample 4294966533 (times shifted back), \"delay time\": frame 763 differs"},
    {"WrappingCountdown", "wrapping-countdown", "long-session",
        "quiet block at frame 2148007936 (sample 2148007936): 0 host calls, than the quiet block "
        "at frame 589824 1"},
    {"StaleEventFrame", "stale-event-frame", "stale-events",
        "the module made a read 188 bytes before the \"delay time\" buffer (block at sample 7256, "
        "margin 16)"},
    {"FirstOfTies", "first-of-ties", "ties",
        "(each time stamp's last decides), \"delay time\": frame 159 differs"},
    {"PendingNotesLeak", "pending-notes-leak", "close-pending",
        "1000 closes with events queued: heap grew by "},
    {"BlockSizeFromFloat", "block-size-from-float", "unused-arguments",
        "opcode 3 with index 2, a pointer into a guard page, float 4096 in the arguments it does "
        "not use: "},
    {"TrustsHostPinCount", "trusts-host-pin-count", "host-pin-counts",
        "host pin count 1, \"delay time\": frame 21 differs"},
    {"ProcessOnlyAfterOpen", "process-only-after-open", "states",
        "opcode 10 (processed before open; index -1): answered 0 with no event queued"},
    {"ValueLeftOnX87Stack", "value-left-on-x87-stack", "abi",
        ": x87 register stack left holding 1 value (tag word 0x00003fff)"},
    {"DirectionFlagLeftSet", "direction-flag-left-set", "abi", ": direction flag left set"},
    {"CapsTempoInPlace", "caps-tempo-in-place", "input-buffers",
        "the module wrote to the \"BPM\" input buffer, frame "},
    {"KeptBufferAddresses", "kept-buffer-addresses", "block-split",
        "blocks of 64, every other call in buffers at other addresses, \"delay time\": frame 83 "
        "differs"},
    {"DefaultMismatch", "default-mismatch", "defaults",
        "fresh instance, \"delay time\": frame 4 differs"},
    // What the checks missed while they fed a positive ramp: a sample-and-hold
    // whose output moves only where its trigger crosses zero.
    {"KeptTriggerBuffer", "kept-trigger-buffer", "block-split",
        "blocks of 64, every other call in buffers at other addresses, \"out\": frame 360 "
        "differs"},
    {"SleepWhileTriggered", "sleep-while-triggered", "sleep",
        "asleep when asked, outputs held, \"out\": frame 2203 differs"},
    {"EdgeDefaultMismatch", "edge-default-mismatch", "defaults",
        "fresh instance, \"out\": frame 1 differs"},
    {"AboutTextCrlf", "about-text-crlf", "text-formats",
        "the about text holds the control character 0x0D at byte 37 (its lines are separated by "
        "a line feed alone)"},
    {"DefaultLabel", "default-label", "text-formats",
        "pin 1 \"quantize\" default text \"1/2 note\" is not a decimal number such as \"120\""},
    {"ListWithSpaces", "list-with-spaces", "text-formats",
        "pin 2 \"dotted\" list text \"NO = 0, YES = 1\", entry 1 \"NO = 0\": the value after "
        "'=' is not a decimal integer that fits 32 bits"},
    {"StatusLatencyLate", "status-latency-late", "host-calls",
        "in process, status of pin 3 \"delay time\": Steady (0) at sample 5078: its time 5078 "
        "lies outside the frames of the call, 5000 to 5063"},
    {"SleepRequestWithValue", "sleep-request-with-value", "host-calls",
        "in process, sleep request: the value is 1, not 0"},
    {"OutputDirectionTwo", "output-direction-two", "opcodes",
        "describe-pin 3 before open gave the direction 2: a pin is an input (0) or an output (1)"},
    {"MarksEventRecord", "marks-event-record", "opcodes",
        "queue-event after open (kind 2) wrote to the host's event record or around it"},
    {"ForwardsNothing", "forwards-nothing", "host-calls",
        "update(s) of Forwarded pins and handed on 0 value(s) with opcode 2"},
    {"OpenOnAThread", "open-on-a-thread", "threads",
        "asks the host's sample time came on a thread other than the host's, which made the "
        "request (open)"},
    {"WorkerThread", "worker-thread", "threads",
        "open returned with 1 thread(s) of the module's own running"},
    {"FramesPerMillisecond", "frames-per-millisecond", "odd-settings",
        "the module crashed in set sample rate with the sample rate 0 announced: "},
    {"LargestBlockSize", "largest-block-size", "odd-settings",
        "the block size 2147483647 announced, then 44100 Hz and blocks of 64: 11 host calls, only "
        "the sound settings 16"},
    {"ExportsHelper", "exports-helper", "binary", " besides main, tempoDelayPinCount"},
    {"NeedsForeignLibrary", "needs-foreign-library", "binary", "it needs libsepforeignhelper."},
    {"LargeStackFrame", "large-stack-frame", "stack-use", " bytes of stack, more than 32 KiB",
        "warned"},
    // Each reads zero where memory is fresh, as it is in every other check;
    // the finding says which memory it read.
    {"UninitialisedMember", "uninitialised-member", "uninitialised-reads",
        "heap blocks filled with 0x3F, the stack with 0xC1, \"delay time\": frame 0 differs: "
        "0.747058809 against -24.2196064 than with heap blocks and stack filled with 0xC1: the "
        "module read memory from the allocator that it never wrote",
        "warned"},
    {"UninitialisedLocal", "uninitialised-local", "uninitialised-reads",
        "heap blocks filled with 0xC1, the stack with 0x3F, \"delay time\": frame 0 differs: "
        "-0.747058809 against 24.2196064 than with heap blocks and stack filled with 0xC1: the "
        "module read a stack location it never wrote",
        "warned"},
    {"ClearsBuffersAtOpen", "clears-buffers-at-open", "stream-variables",
        "after open (opcode 0), pin 0 \"BPM\"'s variable holds 0x00000000, not the buffer address "
        "the host wrote, 0x"},
};

class FaultyModule : public ::testing::TestWithParam<FaultCase> { };

// Every finding names the rule it breaks and what to change, with the
// severity of that rule; a warning alone leaves the exit code 0.
TEST_P(FaultyModule, FailsExactlyItsOwnCheck)
{
    const FaultCase& fault = GetParam();
    const bool warning = std::string(fault.verdict) == "warned";
    const septest::ProgramRun run = modhost({"validate", faultyLibrary(fault.module), "--json",
        "--sessions", "modhost-faulty-sessions"});
    EXPECT_EQ(warning ? 0 : 1, run.exitCode) << run.out << run.err;
    const auto verdicts = verdictsOf(run.out);
    ASSERT_EQ(listedChecks().size(), verdicts.size()) << run.out << run.err;
    for (const auto& verdict : verdicts) {
        const bool own = verdict.first == fault.check;
        EXPECT_EQ(own ? fault.verdict : "passed", verdict.second) << verdict.first << "\n"
                                                                  << run.out;
    }
    const std::string message = septest::messagesOf(run.out)[fault.check];
    EXPECT_NE(std::string::npos, message.find(fault.finding)) << message;
    const auto findings = septest::findingsOf(run.out)[fault.check];
    ASSERT_FALSE(findings.empty()) << run.out;
    for (const septest::ReportedFinding& finding : findings) {
        EXPECT_EQ(warning ? "warning" : "error", finding.severity) << finding.what;
        EXPECT_FALSE(finding.rule.empty()) << finding.what;
        EXPECT_FALSE(finding.fix.empty()) << finding.what;
    }
    std::filesystem::remove_all("modhost-faulty-sessions");
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultyModule, ::testing::ValuesIn(faultCases), septest::RowName());

// Modules that keep every rule of the host contract in unusual ways, written
// in plain C without the framework: no check may find an error in them.
// Warnings are theirs to have (each releases its events inside the process
// call that applies them, as the contract's own queue does).
struct LegalCase : septest::Row {
    const char* module; // built from tests/modhost/legal/ into legal/<module>/
};

const LegalCase legalCases[] = {
    {"NoPins", "no-pins"},
    {"ManyPins", "many-pins"},
    {"UnnamedTypes", "unnamed-types"},
    {"ForwardedPins", "forwarded-pins"},
    {"HostQueries", "host-queries"},
    {"HighStatuses", "high-statuses"},
    {"UnwrittenTexts", "unwritten-texts"},
    {"SleepsAlways", "sleeps-always"},
    {"OwnTimer", "own-timer"},
    {"FrameFromClock", "frame-from-clock"},
};

class LegalModule : public ::testing::TestWithParam<LegalCase> { };

TEST_P(LegalModule, PassesEveryCheckWithNoError)
{
    const septest::ProgramRun run =
        modhost({"validate", septest::legalLibrary(GetParam().module), "--json"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    const auto verdicts = verdictsOf(run.out);
    ASSERT_EQ(listedChecks().size(), verdicts.size()) << run.out << run.err;
    for (const auto& verdict : verdicts) {
        EXPECT_TRUE(
            verdict.second == "passed" || verdict.second == "warned" || verdict.second == "skipped")
            << verdict.first << ": " << verdict.second << "\n"
            << septest::messagesOf(run.out)[verdict.first];
    }
    // The report's own totals, after the checks.
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("\"errors\":0,\"warnings\":[0-9]+,\"exitCode\":0\\}\n$")))
        << run.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, LegalModule, ::testing::ValuesIn(legalCases), septest::RowName());

// The sample-and-hold the faults above start from keeps every rule: every
// stimulus family passes through it with no finding.
TEST(Validate, TheSampleAndHoldPassesEveryCheck)
{
    const septest::ProgramRun run = modhost({"validate", faultyLibrary("sample-hold"), "--json"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    for (const auto& verdict : verdictsOf(run.out))
        EXPECT_EQ("passed", verdict.second) << verdict.first << "\n" << run.out;
}

// A failing comparison names its seed and keeps the session that shows it:
// the run that differs, with what the other run gave as expected. Replayed,
// the faulty module stops at the difference; a module that keeps the rule
// replays it identically.
struct KeptCase : septest::Row {
    const char* module;
    const char* check;
    const char* difference; // a part of what replay says for the faulty module
    std::string passing; // a library that replays the session identically; empty: none
};

class KeptSession : public ::testing::TestWithParam<KeptCase> { };

TEST_P(KeptSession, ReplaysToTheDifference)
{
    const KeptCase& test = GetParam();
    const std::string folder = "modhost-kept-" + std::string(test.module);
    const septest::ProgramRun run = modhost({"validate", faultyLibrary(test.module), "--json",
        "--only", "^" + std::string(test.check) + "$", "--sessions", folder, "--seed", "3"});
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    const std::string message = septest::messagesOf(run.out)[test.check];
    const std::string named = "; seed 3, session in ";
    const size_t at = message.find(named);
    ASSERT_NE(std::string::npos, at) << message;
    const size_t start = at + named.size();
    const std::string path =
        message.substr(start, message.find(" (modhost replay ", start) - start);
    EXPECT_NE(std::string::npos, path.find(test.module + std::string("-") + test.check + "-seed3"))
        << path;

    // Beside it, the picture of both runs, their first difference marked
    // where a replay of the session finds it.
    const std::string picture = path.substr(0, path.rfind(".session")) + ".svg";
    EXPECT_NE(std::string::npos, message.find(", a picture of both runs in " + picture)) << message;
    const std::string svg = septest::readFile(picture);
    EXPECT_NE(std::string::npos, svg.find(">what the module gave:</text>")) << picture;
    const std::string marked = "<g class=\"difference\" data-frame=\"";
    const auto frameOf = [&marked](const std::string& text) {
        const size_t found = text.find(marked);
        return found == std::string::npos
            ? std::string("none")
            : text.substr(found + marked.size(),
                  text.find('"', found + marked.size()) - found - marked.size());
    };

    const septest::ProgramRun replay =
        modhost({"replay", faultyLibrary(test.module), path, "--plot", picture + ".replay.svg"});
    EXPECT_EQ(1, replay.exitCode) << replay.out << replay.err;
    EXPECT_EQ(frameOf(septest::readFile(picture + ".replay.svg")), frameOf(svg)) << replay.out;
    EXPECT_EQ(0u, replay.out.find("differs: ")) << replay.out;
    EXPECT_NE(std::string::npos, replay.out.find(test.difference)) << replay.out;
    if (!test.passing.empty()) {
        const septest::ProgramRun passing = modhost({"replay", test.passing, path});
        EXPECT_EQ(0, passing.exitCode) << passing.out << passing.err;
        EXPECT_EQ(0u, passing.out.find("identical: ")) << passing.out;
    }
    std::filesystem::remove_all(folder);
}

const KeptCase keptCases[] = {
    // Replay hands a pin connected again the other of two buffers.
    {"KeptBufferAddresses", "kept-buffer-addresses", "block-split", "\"delay time\"", ourLibrary()},
    {"KeptTriggerBuffer", "kept-trigger-buffer", "block-split", "pin 4 \"out\"",
        faultyLibrary("sample-hold")},
    {"DefaultMismatch", "default-mismatch", "defaults", "the session has", ourLibrary()},
    {"EdgeDefaultMismatch", "edge-default-mismatch", "defaults", "the session has",
        faultyLibrary("sample-hold")},
    // What the module should have done comes from its own sleeping run, so
    // another module's sleep requests differ.
    {"SleepWhileStreaming", "sleep-while-streaming", "sleep", "\"delay time\"", ""},
    {"SleepWithQueuedEvent", "sleep-with-queued-event", "sleep", "sleep request", ""},
    // Its calls' times moved to where the session starts.
    {"PlainClockCompare", "plain-clock-compare", "clock-origin", "pin 3 \"delay time\"",
        ourLibrary()},
    // The faulty run's own calls: a module notified of every tied update
    // reports more.
    {"FirstOfTies", "first-of-ties", "ties", "pin 3 \"delay time\"", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeptSession, ::testing::ValuesIn(keptCases), septest::RowName());

// A main that gives no descriptor fails every check, each with that reason.
TEST(Validate, AModuleWithoutADescriptorFailsEveryCheckOnce)
{
    const septest::ProgramRun run = modhost({"validate", faultyLibrary("no-descriptor"), "--json"});
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    const auto verdicts = verdictsOf(run.out);
    EXPECT_EQ(listedChecks().size(), verdicts.size()) << run.out;
    const auto messages = septest::messagesOf(run.out);
    for (const auto& verdict : verdicts) {
        EXPECT_EQ("failed", verdict.second) << verdict.first;
        EXPECT_EQ("main returned no descriptor", messages.at(verdict.first)) << verdict.first;
        const auto findings = septest::findingsOf(run.out)[verdict.first];
        ASSERT_EQ(1u, findings.size()) << verdict.first;
        EXPECT_EQ("`main` returns the address of a new instance's descriptor", findings[0].rule);
    }
}

// A main that gives the runner its descriptor and a check's own instances
// none: each check that makes one fails with the same finding as above,
// never with a crash or with a comparison against a session that never ran.
TEST(Validate, AModuleWhoseMainGivesOneDescriptorFailsEachCheckThatMakesMore)
{
    const septest::ProgramRun run =
        modhost({"validate", faultyLibrary("descriptor-once"), "--json"});
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    const auto verdicts = verdictsOf(run.out);
    const auto messages = septest::messagesOf(run.out);
    const auto findings = septest::findingsOf(run.out);
    for (const auto& verdict : verdicts) {
        if (verdict.second == "passed")
            continue;
        EXPECT_EQ("failed", verdict.second) << verdict.first;
        EXPECT_EQ("main returned no descriptor", messages.at(verdict.first)) << verdict.first;
        const auto found = findings.at(verdict.first);
        ASSERT_EQ(1u, found.size()) << verdict.first;
        EXPECT_EQ("`main` returns the address of a new instance's descriptor", found[0].rule);
    }
    // Checks that once compared renderings of nothing and passed, crashed in
    // modhost's own code on the missing instance, or failed with no finding.
    for (const char* check : {"block-split", "uninitialised-reads", "lifetime", "close-pending",
             "guard-pages", "odd-settings", "clock-origin", "stale-events", "host-calls",
             "text-formats", "unused-arguments", "host-pin-counts", "abi"})
        EXPECT_EQ("failed", verdicts.at(check)) << check;
}

// The re-run command of a failed check runs that check alone, with the seed
// it failed with, and fails it again.
TEST(Validate, OnlyRunsTheNamedCheckAndReportsHowToRerunIt)
{
    const septest::ProgramRun all = modhost({"validate", faultyLibrary("late-event")});
    EXPECT_EQ(1, all.exitCode);
    // Quoted for the platform's shell.
    const size_t rerun = all.out.find("re-run: ");
    ASSERT_NE(std::string::npos, rerun) << all.out;
    const std::string line = all.out.substr(rerun, all.out.find('\n', rerun) - rerun);
    EXPECT_NE(std::string::npos, line.find(" validate ")) << line;
    EXPECT_NE(std::string::npos, line.find(" --seed 1 --only ")) << line;
    EXPECT_NE(std::string::npos, line.find("^block-split$")) << line;

    const septest::ProgramRun one = modhost({"validate", faultyLibrary("late-event"), "--seed", "1",
        "--only", "^block-split$", "--json"});
    EXPECT_EQ(1, one.exitCode) << one.out << one.err;
    const auto verdicts = verdictsOf(one.out);
    ASSERT_EQ(1u, verdicts.size()) << one.out;
    EXPECT_EQ("failed", verdicts.at("block-split"));
}

// The re-run line starts the program as the shell its user typed into would:
// under Wine that shell is a POSIX one, so the line starts with wine and the
// program's Unix path, not the Windows path Wine hands the program.
TEST(Validate, TheRerunLineStartsTheProgramFromTheUsersShell)
{
    const septest::ProgramRun run = modhost({"validate", faultyLibrary("late-event")});
    const size_t rerun = run.out.find("re-run: ");
    ASSERT_NE(std::string::npos, rerun) << run.out;
    const std::string line = run.out.substr(rerun, run.out.find('\n', rerun) - rerun);
    const std::string program = line.substr(0, line.find(" validate "));
#if defined(_WIN32)
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr)
        GTEST_SKIP() << "not under Wine";
    EXPECT_EQ(0u, program.find("re-run: wine '/")) << line;
    EXPECT_EQ(std::string::npos, program.find('\\')) << line;
#else
    EXPECT_EQ("re-run: " + septest::modhostPath(), program) << line;
#endif
}

// The same seed gives the same report word for word; another seed scripts
// another session and still finds the fault.
TEST(Validate, ReportsAreDeterministicForASeed)
{
    const std::vector<std::string> arguments = {
        "validate", faultyLibrary("late-event"), "--json", "--only", "split"};
    // Everything but how long each check ran.
    const std::regex duration("\"seconds\":[0-9.]+");
    const septest::ProgramRun first = modhost(arguments);
    const septest::ProgramRun second = modhost(arguments);
    EXPECT_EQ(
        std::regex_replace(first.out, duration, ""), std::regex_replace(second.out, duration, ""));
    EXPECT_NE(std::string::npos, first.out.find("\"seed\":1,")) << first.out;

    const septest::ProgramRun other = modhost(
        {"validate", faultyLibrary("late-event"), "--json", "--only", "split", "--seed", "77"});
    EXPECT_EQ("failed", verdictsOf(other.out)["block-split"]) << other.out;
    EXPECT_NE(first.out, other.out);
}

// A check whose process crashes or hangs is reported as crashed, with the
// reason, and the others still run; the exit code is 2. The hang is ended by
// the validator's own timeout, which only the hanging check can reach.
struct EndCase : septest::Row {
    const char* module;
    std::vector<std::string> options;
    const char* verdict; // of abi
    const char* reason;
    size_t checks; // abi, and with the crash descriptor too, which must pass
};

class CheckThatEnds : public ::testing::TestWithParam<EndCase> { };

TEST_P(CheckThatEnds, EndsOnlyItsCheck)
{
    const EndCase& test = GetParam();
    std::vector<std::string> arguments = {"validate", faultyLibrary(test.module), "--json"};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    const septest::ProgramRun run = modhost(arguments);
    EXPECT_EQ(2, run.exitCode) << run.out << run.err;
    auto verdicts = verdictsOf(run.out);
    EXPECT_EQ(test.checks, verdicts.size()) << run.out;
    EXPECT_EQ(test.verdict, verdicts["abi"]) << run.out;
    if (test.checks == 2) {
        EXPECT_EQ("passed", verdicts["descriptor"]) << run.out;
    }
    EXPECT_NE(std::string::npos, run.out.find(test.reason)) << run.out;
}

const EndCase endCases[] = {
#if defined(_WIN32)
    {"Crash", "crash-on-empty-block", {"--only", "abi|descriptor"}, "crashed",
        "access violation (write at 0x00000000) in process of samples", 2},
#else
    {"Crash", "crash-on-empty-block", {"--only", "abi|descriptor"}, "crashed", "signal 11", 2},
#endif
    {"Hang", "hang-on-empty-block", {"--only", "^abi$", "--timeout", "3"}, "timed out",
        "timed out after 3 s", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, CheckThatEnds, ::testing::ValuesIn(endCases), septest::RowName());

// A module slower than the timeout allows for the long session is not hung:
// the check measures its pace, stops, and says what timeout would do.
TEST(Validate, SkipsTheLongSessionOfAModuleTooSlowForTheTimeout)
{
    const septest::ProgramRun run = modhost({"validate", faultyLibrary("slow-long-blocks"),
        "--only", "^long-session$", "--timeout", "6"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("  skipped   long-session")) << run.out;
    EXPECT_TRUE(std::regex_search(run.out,
        std::regex("the module needs about [0-9]+ s for the session's 5368709120 frames, more "
                   "than four fifths of --timeout 6; run the check with --timeout [0-9]+ to "
                   "judge it")))
        << run.out;
}

// Each check's line says its verdict and how long it ran; the end names the
// checks that did not pass. The machine reports carry modhost's version and
// every check's duration.
TEST(Validate, ReportsDurationsVersionAndWhatDidNotPass)
{
    const std::string junit = "modhost-durations.xml";
    const septest::ProgramRun text = modhost({"validate", faultyLibrary("late-event"), "--only",
        "descriptor|split", "--junit", junit, "--json=modhost-durations.json"});
    EXPECT_EQ(1, text.exitCode) << text.out << text.err;
    EXPECT_TRUE(std::regex_search(
        text.out, std::regex("\n  passed    descriptor +[0-9]+\\.[0-9]{2} s  descriptor ")))
        << text.out;
    EXPECT_TRUE(
        std::regex_search(text.out, std::regex("\n  failed    block-split +[0-9]+\\.[0-9]{2} s  ")))
        << text.out;
    EXPECT_NE(std::string::npos,
        text.out.find("2 checks: 1 passed, 0 warned, 1 failed, 0 crashed, 0 timed out, 0 "
                      "skipped\nnot passed:\n  failed: block-split\n"))
        << text.out;

    EXPECT_TRUE(std::regex_search(text.out, std::regex("\n[0-9]+ errors, 0 warnings\n$")))
        << text.out;
    // Each finding, then the rule it breaks and what to change.
    EXPECT_TRUE(std::regex_search(text.out,
        std::regex("\n            error: [^\n]+\n              rule: events take effect at "
                   "exactly their sample[^\n]+\n              fix: [^\n]+\n")))
        << text.out;

    const septest::ProgramRun version = modhost({"--version"});
    EXPECT_EQ(0, version.exitCode);
    ASSERT_TRUE(std::regex_match(version.out, std::regex("modhost [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
    const std::string number = version.out.substr(8, version.out.size() - 9);

    std::ifstream jsonFile("modhost-durations.json");
    std::stringstream json;
    json << jsonFile.rdbuf();
    EXPECT_EQ(0u, json.str().find("{\"schemaVersion\":3,\"modhost\":\"" + number + "\","))
        << json.str();
    EXPECT_TRUE(std::regex_search(
        json.str(), std::regex("\"name\":\"block-split\",[^}]*\"seconds\":[0-9]+\\.[0-9]{3},")))
        << json.str();
    std::ifstream xmlFile(junit);
    std::stringstream xml;
    xml << xmlFile.rdbuf();
    EXPECT_NE(
        std::string::npos, xml.str().find("<property name=\"modhost\" value=\"" + number + "\"/>"))
        << xml.str();
    EXPECT_TRUE(
        std::regex_search(xml.str(), std::regex("name=\"descriptor\" time=\"[0-9]+\\.[0-9]{3}\"")))
        << xml.str();
    std::remove(junit.c_str());
    std::remove("modhost-durations.json");
}

TEST(Validate, WritesJUnitWithOneFailurePerFailedCheck)
{
    const std::string path = "modhost-junit-test.xml";
    const septest::ProgramRun run =
        modhost({"validate", faultyLibrary("shared-state"), "--junit", path});
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    std::ifstream file(path);
    std::stringstream xml;
    xml << file.rdbuf();
    const std::string counts = "tests=\"" + std::to_string(listedChecks().size()) +
        "\" failures=\"1\" errors=\"0\" skipped=\"0\" time=\"";
    EXPECT_NE(std::string::npos, xml.str().find(counts)) << xml.str();
    EXPECT_NE(std::string::npos,
        xml.str().find("<testcase classname=\"modhost.validate\" name=\"isolation\" time=\""))
        << xml.str();
    std::remove(path.c_str());
}

// A fault in a process call before open says that it came before open and
// that a module must use nothing its open makes there: hosts process before
// open.
TEST(Validate, ACrashBeforeOpenSaysSo)
{
    const septest::ProgramRun run =
        modhost({"validate", faultyLibrary("state-before-open"), "--only", "^states$", "--json"});
    EXPECT_EQ(2, run.exitCode) << run.out << run.err;
    EXPECT_EQ("crashed", verdictsOf(run.out)["states"]) << run.out;
    const auto findings = septest::findingsOf(run.out)["states"];
    ASSERT_EQ(1u, findings.size()) << run.out;
    EXPECT_EQ("error", findings[0].severity);
    EXPECT_NE(
        std::string::npos, findings[0].what.find("in process of samples 0..64, made before open"))
        << findings[0].what;
    EXPECT_NE(std::string::npos, findings[0].rule.find("a host may process before open"))
        << findings[0].rule;
    EXPECT_NE(std::string::npos, findings[0].fix.find("use nothing that open makes"))
        << findings[0].fix;
}

// Warnings are shown but leave the exit code 0; --strict fails them as
// errors, in the exit code, the text report's end and the JUnit file.
TEST(Validate, StrictFailsWarnings)
{
    const std::string junit = "modhost-strict.xml";
    const septest::ProgramRun run = modhost({"validate", faultyLibrary("released-event"), "--only",
        "^realtime$", "--strict", "--junit", junit});
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("\n  warned    realtime ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\n            warning: malloc (allocator): "))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("rule: a process call allocates nothing\n"))
        << run.out;
    EXPECT_NE(std::string::npos,
        run.out.find("not passed:\n  warned: realtime\n0 errors, 4 warnings (--strict: warnings "
                     "fail)\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find(" --strict --only ")) << run.out;
    std::ifstream file(junit);
    std::stringstream xml;
    xml << file.rdbuf();
    EXPECT_NE(std::string::npos, xml.str().find("failures=\"1\" errors=\"0\"")) << xml.str();
    EXPECT_NE(std::string::npos, xml.str().find("<failure type=\"warning\" ")) << xml.str();

    // Without --strict the case passes and carries its warnings as output.
    const septest::ProgramRun lenient = modhost(
        {"validate", faultyLibrary("released-event"), "--only", "^realtime$", "--junit", junit});
    EXPECT_EQ(0, lenient.exitCode) << lenient.out << lenient.err;
    std::ifstream lenientFile(junit);
    std::stringstream lenientXml;
    lenientXml << lenientFile.rdbuf();
    EXPECT_NE(std::string::npos, lenientXml.str().find("failures=\"0\" errors=\"0\""))
        << lenientXml.str();
    const size_t output = lenientXml.str().find("<system-out>");
    EXPECT_NE(std::string::npos, output) << lenientXml.str();
    EXPECT_NE(
        std::string::npos, lenientXml.str().find("warning: free (allocator): 1024 calls", output))
        << lenientXml.str();
    EXPECT_EQ(std::string::npos, lenientXml.str().find("<failure")) << lenientXml.str();
    std::remove(junit.c_str());
}

} // namespace
