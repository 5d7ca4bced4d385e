// modhost record and replay as users run them: a session recorded from our
// module replays identically however it is cut, every fault a replay can
// show is named where it first shows, and files and command lines that
// cannot be used are refused with their own exit codes.
#include "ModhostSupport.h"

#include "support/TableRow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using septest::faultyLibrary;
using septest::modhost;
using septest::ourLibrary;

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream file(path, std::ios::binary);
    file << contents;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Updates on a block's first sample and inside blocks, a ramp, a streaming
// stretch and a quiet tail long enough to ask for sleep.
const std::vector<std::string> SessionOptions = {"--frames", "2000", "--block", "256", "--set",
    "BPM=ramp:90:150", "--at", "0:quantize=1/8 note", "--at", "300:dotted=YES:steady", "--at",
    "512:BPM=0:streaming", "--at", "700:BPM=0:steady"};

class RecordReplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::vector<std::string> arguments = {"record", ourLibrary(), Path};
        arguments.insert(arguments.end(), SessionOptions.begin(), SessionOptions.end());
        const septest::ProgramRun run = modhost(arguments);
        ASSERT_EQ(0, run.exitCode) << run.err;
        ASSERT_EQ("", run.out);
    }
    static void TearDownTestSuite() { std::remove(Path); }

    static constexpr const char* Path = "record-replay-test.session";
};

struct CutCase : septest::Row {
    std::vector<std::string> cut; // replay's options
};

class RecordReplayCut : public RecordReplay, public ::testing::WithParamInterface<CutCase> { };

TEST_P(RecordReplayCut, ReplaysIdentically)
{
    const std::vector<std::string>& cut = GetParam().cut;
    std::vector<std::string> arguments = {"replay", ourLibrary(), Path};
    arguments.insert(arguments.end(), cut.begin(), cut.end());
    const septest::ProgramRun run = modhost(arguments);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(0u, run.out.find("identical: ")) << run.out;
}

const CutCase cutCases[] = {
    {"AsRecorded", {}},
    {"BlocksOf1", {"--blocks", "1"}},
    {"BlocksOf7", {"--blocks", "7"}},
    {"BlocksOf5000", {"--blocks", "5000"}},
    {"RandomBlocks", {"--blocks", "random"}},
    {"RandomBlocksOfSeed99", {"--blocks=random:99"}},
};

INSTANTIATE_TEST_SUITE_P(Cuts, RecordReplayCut, ::testing::ValuesIn(cutCases), septest::RowName());

// A module may query and operate on its pins (host opcodes 1, 4 and 8) in
// every run, so a session cut anew makes as many of those calls as it has
// runs: replay compares the calls tied to events only.
TEST(Replay, CutAnewLeavesOutThePinQueriesOfEveryRun)
{
    const std::string path = "replay-host-queries.session";
    const std::string library = septest::legalLibrary("host-queries");
    const septest::ProgramRun record = modhost({"record", library, path, "--frames", "700",
        "--block", "256", "--set", "in=ramp:0:4", "--at", "300:in=0:streaming"});
    ASSERT_EQ(0, record.exitCode) << record.err;
    for (const char* cut : {"1", "random:3"}) {
        const septest::ProgramRun run = modhost({"replay", library, path, "--blocks", cut});
        EXPECT_EQ(0, run.exitCode) << cut << "\n" << run.out << run.err;
        EXPECT_EQ(0u, run.out.find("identical: ")) << cut << "\n" << run.out;
    }
    std::remove(path.c_str());
}

TEST_F(RecordReplay, RecordsWhatRenderRendersAndWhatTheHostSaw)
{
    std::vector<std::string> arguments = {"render", ourLibrary()};
    arguments.insert(arguments.end(), SessionOptions.begin(), SessionOptions.end());
    const septest::ProgramRun render = modhost(arguments);
    ASSERT_EQ(0, render.exitCode) << render.err;
    // Sample 300 of render's CSV (the first line is the header) is in the
    // session's second block, dotted from there on.
    std::istringstream rows(render.out);
    std::string row;
    for (int i = 0; i <= 301; ++i)
        std::getline(rows, row);
    ASSERT_EQ(0u, row.find("300,")) << row;
    const std::string session = readFile(Path);
    const float value = std::stof(row.substr(4));
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char expected[32];
    std::snprintf(expected, sizeof expected, "out 3 0x%08x", static_cast<unsigned>(bits));
    EXPECT_NE(std::string::npos, session.find(expected)) << expected;
    for (const char* line :
        {"modhost-session 2\n", "\ncreate\n", "\nopen\n", "\nblock-size 256\n", "\nconnect 3 = 1\n",
            "\nqueue 300 0 0 1 2 ", "\nprocess 0 256 at 256\n", "\ncall 0 3 1 0 0x00000000 ",
            "\ncall 0 3 2 512 0x00000000 ", "\ncall 10 0 0 0 0x00000000 ", "\nclose = 1\nend\n"})
        EXPECT_NE(std::string::npos, session.find(line)) << line;
}

TEST(Record, WritesLongConstantRunsCompactly)
{
    const char* path = "record-constant-test.session";
    const septest::ProgramRun run = modhost({"record", ourLibrary(), path, "--frames", "10000000",
        "--block", "1000", "--at", "10:dotted=1"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::string session = readFile(path);
    EXPECT_LT(session.size(), 4096u) << session;
    EXPECT_NE(std::string::npos, session.find("\nin 0 0x42f00000 x1000 ")) << session;
    EXPECT_NE(std::string::npos, session.find("\nagain 9998\n")) << session;
    const septest::ProgramRun replay = modhost({"replay", ourLibrary(), path});
    EXPECT_EQ(0, replay.exitCode) << replay.out << replay.err;
    EXPECT_NE(std::string::npos, replay.out.find("10000000 frames")) << replay.out;
    std::remove(path);
}

// The stream families and data events by hand: a sample-and-hold triggered
// by a square crossing zero, sampling noise, an edge set by label and a hold
// switched on and off; a data event on the way, which the session records as
// the host queued it. The session replays as recorded and in other cuts.
TEST(Record, TakesStreamFamiliesAndDataEvents)
{
    const char* path = "record-families-test.session";
    const std::string library = faultyLibrary("sample-hold");
    const septest::ProgramRun run = modhost({"record", library, path, "--frames", "600", "--block",
        "128", "--set", "trigger=square:441:1", "--set", "in=noise:0.5:0:9", "--set",
        "edge=falling", "--at", "200:hold=on", "--at", "400:hold=off", "--at", "300:data:7:9"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::string session = readFile(path);
    for (const char* line : {"\n# modhost record LIB FILE --frames 600 --block 128 --rate 44100 "
                             "--start 0 --host-pins 0 --set trigger=square:441:1 --set "
                             "in=noise:0.5:0:9 --set edge=falling --at 200:hold=on --at "
                             "400:hold=off --at 300:data:7:9\n",
             "\nqueue 0 0 0 1 2 ", "\nqueue 200 0 1 1 3 ", "\nqueue 300 2 7 9 0\n",
             "\nqueue 400 0 1 0 3 ", "\nin 1 0x3f800000 x50 ", "\nin 1 0xbf800000 x50 "})
        EXPECT_NE(std::string::npos, session.find(line)) << line << "\n" << session;
    for (const std::vector<std::string>& cut :
        {std::vector<std::string>{}, {"--blocks", "1"}, {"--blocks", "random:3"}}) {
        std::vector<std::string> arguments = {"replay", library, path};
        arguments.insert(arguments.end(), cut.begin(), cut.end());
        const septest::ProgramRun replay = modhost(arguments);
        EXPECT_EQ(0, replay.exitCode) << replay.out << replay.err;
        EXPECT_EQ(0u, replay.out.find("identical: ")) << replay.out;
    }
    // A module that reads its trigger where it first found it replays the
    // session as recorded, and differs once its buffers move between blocks.
    const std::string kept = faultyLibrary("kept-trigger-buffer");
    EXPECT_EQ(0, modhost({"replay", kept, path}).exitCode);
    const septest::ProgramRun moved = modhost({"replay", kept, path, "--blocks", "random:3"});
    EXPECT_EQ(1, moved.exitCode) << moved.out << moved.err;
    EXPECT_NE(std::string::npos, moved.out.find("pin 4 \"out\"")) << moved.out;
    std::remove(path);
}

struct FaultCase : septest::Row {
    const char* fault;
    std::vector<std::string> recordOptions;
    std::vector<std::string> replayOptions;
    std::vector<std::string> named; // phrases of the difference
};

class ReplayOfAFault : public ::testing::TestWithParam<FaultCase> { };

TEST_P(ReplayOfAFault, NamesTheFirstDifferenceTheFaultyModuleMakes)
{
    const FaultCase& test = GetParam();
    const char* path = "replay-fault-test.session";
    std::vector<std::string> record = {"record", ourLibrary(), path};
    record.insert(record.end(), test.recordOptions.begin(), test.recordOptions.end());
    const septest::ProgramRun recorded = modhost(record);
    ASSERT_EQ(0, recorded.exitCode) << recorded.err;
    std::vector<std::string> replay = {"replay", faultyLibrary(test.fault), path};
    replay.insert(replay.end(), test.replayOptions.begin(), test.replayOptions.end());
    const septest::ProgramRun run = modhost(replay);
    std::remove(path);
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    EXPECT_EQ(0u, run.out.find("differs: ")) << run.out;
    for (const std::string& phrase : test.named)
        EXPECT_NE(std::string::npos, run.out.find(phrase)) << run.out;
}

const FaultCase faultCases[] = {
    {"LateEvent", "late-event", {"--frames", "300", "--block", "256", "--at", "100:quantize=3"}, {},
        {"sample 100, pin 3 \"delay time\", frame 100 of the process call at sample 0",
            "the library gives 0x3c23d70a (0.00999999978), the session has 0x3b23d70a "
            "(0.00249999994)"}},
    {"SubnormalOutputInBlocksOf3", "subnormal-output", {"--frames", "8", "--set", "BPM=0"},
        {"--blocks", "3"},
        {"sample 0, pin 3 \"delay time\"", "(9.9999461e-41), the session has 0x00000000 (0)"}},
    {"SleepWithQueuedEvent", "sleep-with-queued-event",
        {"--frames", "3000", "--block", "1024", "--at", "100:quantize=3", "--at", "1500:dotted=1"},
        {},
        {"the process call at sample 1024", "host call 1 is sleep request",
            "the session has status of pin 3 \"delay time\": OneShot (1) at sample 1500"}},
    {"SleepWithQueuedEventInRandomBlocks", "sleep-with-queued-event",
        {"--frames", "3000", "--block", "1024", "--at", "100:quantize=3", "--at", "1500:dotted=1"},
        {"--blocks", "random:5"},
        {"a sleep request after host call 1", "the session has none there"}},
    // Random cuts move the stream buffers between process calls.
    {"KeptBufferAddressesInRandomBlocks", "kept-buffer-addresses",
        {"--frames", "3000", "--block", "1024", "--at", "100:quantize=3"}, {"--blocks", "random:5"},
        {"sample 44, pin 3 \"delay time\", frame 22 of the block of 823 at sample 22",
            "cut anew): the library gives 0x00000000 (0), the session has 0x3c23d70a"}},
    {"SleepAfterCallsInBlocksOf1", "sleep-after-calls",
        {"--frames", "3000", "--block", "1024", "--at", "100:quantize=3", "--at", "1500:dotted=1"},
        {"--blocks", "1"},
        {"the first sleep request after host call 2",
            "which holds no sample of the block of samples 2048..3000"}},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayOfAFault, ::testing::ValuesIn(faultCases), septest::RowName());

// A session file's requests, each with the lines that belong to it (its
// samples, calls and `again`), and its head; its end line left out.
struct SessionParts {
    std::string head;
    std::vector<std::string> requests;
};

SessionParts partsOf(const std::string& text)
{
    SessionParts parts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string word = line.substr(0, line.find(' '));
        if (word == "end")
            continue;
        const bool belongs = word == "in" || word == "out" || word == "call" || word == "again";
        if (parts.requests.empty() && (word == "modhost-session" || line[0] == '#'))
            parts.head += line + "\n";
        else if (belongs || line.empty() || line[0] == '#')
            parts.requests.back() += line + "\n";
        else
            parts.requests.push_back(line + "\n");
    }
    return parts;
}

// Two instances of one recorded session, their requests taken in turn, as
// a host that drives two instances at once makes them: the second created
// right after the first, each request after one of the other's behind an
// `instance` line.
std::string interleavedTwice(const std::string& text)
{
    const SessionParts parts = partsOf(text);
    std::string both = parts.head;
    for (const std::string& request : parts.requests) {
        const bool create = request.compare(0, 7, "create\n") == 0;
        both += (create ? "" : "instance 1\n") + request;
        both += (create ? "" : "instance 2\n") + request;
    }
    return both + "end\n";
}

struct InterleavedCase : septest::Row {
    std::vector<std::string> replayOptions;
};

class InterleavedReplay : public ::testing::TestWithParam<InterleavedCase> { };

// Two instances of a module that keeps nothing between instances replay
// interleaved as each did alone, however the blocks are cut (a module whose
// instances share state is held in TwoInstanceSessionTest.cpp).
TEST_P(InterleavedReplay, ComparesEachInstanceWithWhatItDidAlone)
{
    const char* alone = "interleaved-alone-test.session";
    const char* both = "interleaved-both-test.session";
    const septest::ProgramRun recorded = modhost({"record", ourLibrary(), alone, "--frames", "3000",
        "--block", "256", "--at", "100:quantize=3", "--at", "1300:dotted=1"});
    ASSERT_EQ(0, recorded.exitCode) << recorded.err;
    writeFile(both, interleavedTwice(readFile(alone)));
    std::vector<std::string> replay = {"replay", ourLibrary(), both};
    replay.insert(replay.end(), GetParam().replayOptions.begin(), GetParam().replayOptions.end());
    const septest::ProgramRun run = modhost(replay);
    std::remove(alone);
    std::remove(both);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(0u, run.out.find("identical: ")) << run.out;
}

const InterleavedCase interleavedCases[] = {
    {"AsRecorded", {}},
    {"InRandomBlocks", {"--blocks", "random:3"}},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, InterleavedReplay, ::testing::ValuesIn(interleavedCases), septest::RowName());

struct EditCase : septest::Row {
    std::string from; // a line of the recorded session ...
    std::string to; // ... and what it is changed to
    std::vector<std::string> named;
};

// The expectation changed instead of the module: each kind of difference
// replay compares is named with both sides.
class RecordReplayEdit : public RecordReplay, public ::testing::WithParamInterface<EditCase> { };

TEST_P(RecordReplayEdit, NamesTheDifferenceWithBothSides)
{
    const EditCase& test = GetParam();
    const std::string original = readFile(Path);
    const size_t at = original.find(test.from);
    ASSERT_NE(std::string::npos, at) << test.from;
    const char* edited = "replay-edited-test.session";
    writeFile(edited, original.substr(0, at) + test.to + original.substr(at + test.from.size()));
    const septest::ProgramRun run = modhost({"replay", ourLibrary(), edited});
    std::remove(edited);
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    for (const std::string& phrase : test.named)
        EXPECT_NE(std::string::npos, run.out.find(phrase)) << run.out;
}

const EditCase editCases[] = {
    {"OutputSample", "\nout 3 0x3b8bf1ba ", "\nout 3 0x3b8bf1bb ",
        {"sample 512, pin 3 \"delay time\", frame 0 of the process call at sample 512",
            "the library gives 0x3b8bf1ba (0.00427075941), the session has 0x3b8bf1bb ("}},
    {"StatusTime", "\ncall 0 3 2 512 ", "\ncall 0 3 2 513 ",
        {"host call 1 is status of pin 3 \"delay time\": Streaming (2) at sample 512",
            "the session has status of pin 3 \"delay time\": Streaming (2) at sample 513"}},
    {"CallTheModuleDidNotMake", "\nclose = 1\n", "\nclose = 1\ncall 10 0 0 0 0x00000000\n",
        {"close (line", "host call 1 is missing: the session has sleep request"}},
    {"AnswerOfTheDispatcher", "\nclose = 1\n", "\nclose = 0\n",
        {"close (line", "answered 1; the session's answered 0"}},
    {"PinName", "\"delay time\"", "\"delay  time\"",
        {"describe-pin 3 (line", "the name is \"delay time\"; the session's is \"delay  time\""}},
};

INSTANTIATE_TEST_SUITE_P(
    Edits, RecordReplayEdit, ::testing::ValuesIn(editCases), septest::RowName());

struct RefusalCase : septest::Row {
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
};

// The session files the rows name.
class Refusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    static void SetUpTestSuite()
    {
        writeFile("replay-bad-test.session",
            "modhost-session 1\ncreate\nopen\nprocess 0 2 at 0\nout 9 0x00000000 x2\n");
        writeFile("replay-good-test.session", "modhost-session 1\ncreate\nclose = 1\n");
        writeFile("replay-switch-test.session", "modhost-session 2\ncreate\ninstance 2\nend\n");
    }
    static void TearDownTestSuite()
    {
        std::remove("replay-bad-test.session");
        std::remove("replay-good-test.session");
        std::remove("replay-switch-test.session");
    }
};

TEST_P(Refusal, OfWhatReplayOrRecordCannotUse)
{
    const RefusalCase& test = GetParam();
    const septest::ProgramRun run = modhost(test.arguments);
    EXPECT_EQ(test.exitCode, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.err.find(test.message)) << run.err;
}

const std::string lib = ourLibrary();
const RefusalCase refusalCases[] = {
    {"NoSuchFile", {"replay", lib, "replay-missing-test.session"}, 66, "cannot be opened"},
    {"MalformedFile", {"replay", lib, "replay-bad-test.session"}, 66,
        "replay-bad-test.session:5: samples of pin 9, which is not connected"},
    {"SwitchToAnInstanceNeverCreated", {"replay", lib, "replay-switch-test.session"}, 66,
        "replay-switch-test.session:3: 'instance 2': the instances are numbered from 1"},
    {"LibraryThatDoesNotLoad", {"replay", "replay-bad-test.session", "replay-good-test.session"},
        66, "replay-bad-test.session"},
    {"LibraryWithoutMain", {"replay", faultyLibrary("no-main"), "replay-good-test.session"}, 66,
        "main"},
    {"NoFile", {"replay", lib}, 64, "a library and a session file"},
    {"BlocksOf0", {"replay", lib, "replay-good-test.session", "--blocks", "0"}, 64, "--blocks"},
    {"SeedThatIsNoNumber", {"replay", lib, "replay-good-test.session", "--blocks", "random:x"}, 64,
        "seed"},
    {"RecordWithoutAFile", {"record", lib}, 64, "a library and a session file"},
    {"RecordToStandardOutput", {"record", lib, "-"}, 64, "not to standard output"},
    {"RecordIntoAMissingFolder", {"record", lib, "no-such-folder/x.session"}, 74,
        "no-such-folder/x.session"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(refusalCases), septest::RowName());

TEST(Record, LeavesNoFileWhenTheSessionCannotBeRendered)
{
    const char* path = "record-refused-test.session";
    std::remove(path);
    const septest::ProgramRun run =
        modhost({"record", ourLibrary(), path, "--at", "5:quantize=1/3 note"});
    EXPECT_EQ(64, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("1/3 note")) << run.err;
    EXPECT_FALSE(exists(path));
}

} // namespace
