// A session of two instances alive at once, as the isolation check and the
// fuzzer drive them: recorded as it happens, written with an `instance`
// line wherever the requests turn to the other, read back to the same
// requests and bytes, and replayed with both instances alive, each compared
// with what it gave. Our module, loaded in this process, keeps nothing
// between instances, so every replay is identical.
#include "ModhostSupport.h"
#include "harness/Session.h"
#include "session/FailingSession.h"
#include "session/SessionFile.h"
#include "session/SessionParser.h"
#include "session/SessionReplay.h"
#include "session/SessionWriter.h"
#include "support/TableRow.h"
#include "support/TestSupport.h"

#include "module/TempoDelayPins.h"

#include <sep/abi/Events.h>

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

namespace {

using modhost::RecordedSession;
using modhost::SessionRequest;

// Two instances with settings and scripts of their own, created one after
// the other and driven block by block in turn; the first is closed while
// the second still runs.
RecordedSession recordTwoInstances()
{
    const sephost::MainFunction main = septest::moduleLibrary().main();
    return modhost::recordSession([main] {
        modhost::SessionSettings settings;
        settings.length = 640;
        settings.blockSize = 64;
        modhost::Session first(main, settings);
        settings.sampleRate = 48000.0f;
        settings.startTime = 1000;
        modhost::Session second(main, settings);
        first.fillStimuli(1);
        second.fillStimuli(2);
        first.open();
        second.open();
        first.queue({100, sep::PinUpdate, sep::OneShot, 3, sep::TempoDelayPins::QuantizePin});
        second.queue({1200, sep::PinUpdate, sep::OneShot, 1, sep::TempoDelayPins::DottedPin});
        for (int block = 0; block < 10; ++block) {
            if (block < 6)
                first.process(64);
            second.process(64);
            if (block == 5)
                first.close();
        }
        second.close();
    });
}

std::string written(const RecordedSession& session)
{
    modhost::StringSink text;
    modhost::writeSession(text, session);
    return text.text();
}

RecordedSession parsed(const std::string& text)
{
    std::istringstream in(text);
    return modhost::parseSession(in, "two.session");
}

TEST(TwoInstanceSession, IsRecordedWithEachRequestsInstance)
{
    const RecordedSession session = recordTwoInstances();
    ASSERT_TRUE(modhost::interleavesInstances(session));
    int creates = 0;
    int processCalls[3] = {0, 0, 0};
    for (const SessionRequest& request : session.requests) {
        ASSERT_TRUE(request.instance == 1 || request.instance == 2) << request.line;
        creates += request.kind == SessionRequest::Create ? 1 : 0;
        if (request.kind == SessionRequest::Process)
            processCalls[request.instance] += 1 + static_cast<int>(request.repeats);
    }
    EXPECT_EQ(2, creates);
    EXPECT_EQ(6, processCalls[1]);
    EXPECT_EQ(10, processCalls[2]);
}

// What the writer writes, the parser reads back to the same requests: the
// file written from it again has the same bytes.
TEST(TwoInstanceSession, IsWrittenAndReadBackByteForByte)
{
    const std::string text = written(recordTwoInstances());
    EXPECT_NE(std::string::npos, text.find("\ninstance 1\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\ninstance 2\n")) << text;
    EXPECT_EQ(0u, text.find("modhost-session 2\n"));
    EXPECT_EQ(text, written(parsed(text)));
}

struct CutCase : septest::Row {
    modhost::ReplayCut cut;
};

class TwoInstanceReplay : public ::testing::TestWithParam<CutCase> { };

TEST_P(TwoInstanceReplay, KeepsBothAliveAndComparesEach)
{
    const RecordedSession session = parsed(written(recordTwoInstances()));
    const modhost::ReplayOutcome outcome =
        modhost::replaySession(septest::moduleLibrary().main(), session, GetParam().cut);
    EXPECT_TRUE(outcome.identical) << outcome.difference;
    EXPECT_EQ(16u * 64u, outcome.frames);
}

const CutCase twoInstanceCuts[] = {
    {"AsRecorded", {modhost::ReplayCut::Recorded, 0, 1}},
    {"BlocksOf7", {modhost::ReplayCut::Fixed, 7, 1}},
    {"RandomBlocks", {modhost::ReplayCut::Random, 0, 5}},
};

INSTANTIATE_TEST_SUITE_P(
    Cuts, TwoInstanceReplay, ::testing::ValuesIn(twoInstanceCuts), septest::RowName());

// A difference in one instance is named with it: here the second
// instance's last output sample, changed in the session.
TEST(TwoInstanceReplay, NamesTheInstanceThatDiffers)
{
    RecordedSession session = parsed(written(recordTwoInstances()));
    SessionRequest* last = nullptr;
    for (SessionRequest& request : session.requests) {
        if (request.kind == SessionRequest::Process && request.instance == 2)
            last = &request;
    }
    ASSERT_NE(nullptr, last);
    ASSERT_FALSE(last->outputs.empty());
    modhost::SampleRun& run = last->outputs[0].runs.back();
    run.bits ^= 1;
    const modhost::ReplayOutcome outcome =
        modhost::replaySession(septest::moduleLibrary().main(), session, modhost::ReplayCut());
    EXPECT_FALSE(outcome.identical);
    EXPECT_EQ(0u, outcome.difference.find("instance 2: sample ")) << outcome.difference;
}

// One instance's session alone: `block` frames a call, `announced` as the
// block size, one update of `pin` at `at`.
RecordedSession recordAlone(
    sephost::MainFunction main, int32_t block, int32_t announced, int32_t pin, uint32_t at)
{
    RecordedSession session = modhost::recordSession([=] {
        modhost::SessionSettings settings;
        settings.length = 2048;
        settings.blockSize = announced;
        modhost::Session alone(main, settings);
        alone.fillStimuli(1);
        alone.open();
        alone.queue({at, sep::PinUpdate, sep::OneShot, 1, pin});
        while (alone.position() < settings.length)
            alone.process(block);
        alone.close();
    });
    modhost::expandRepeats(session);
    return session;
}

// The time of the process call each request comes before: the order in
// which a host driving both in step makes them.
std::vector<uint32_t> blockTimes(const RecordedSession& session)
{
    std::vector<uint32_t> times(session.requests.size(), std::numeric_limits<uint32_t>::max());
    uint32_t next = std::numeric_limits<uint32_t>::max();
    for (size_t i = session.requests.size(); i-- > 0;) {
        if (session.requests[i].kind == SessionRequest::Process)
            next = session.requests[i].time;
        times[i] = next;
    }
    return times;
}

// Two sessions recorded alone, as one of two instances driven in step: the
// requests merged by the time of their blocks, the first's first on a tie.
RecordedSession inStep(const RecordedSession& first, const RecordedSession& second)
{
    RecordedSession both;
    const std::vector<uint32_t> firstTimes = blockTimes(first);
    const std::vector<uint32_t> secondTimes = blockTimes(second);
    size_t a = 0;
    size_t b = 0;
    while (a < first.requests.size() || b < second.requests.size()) {
        const bool takeFirst = b == second.requests.size() ||
            (a < first.requests.size() && firstTimes[a] <= secondTimes[b]);
        SessionRequest request = takeFirst ? first.requests[a++] : second.requests[b++];
        request.instance = takeFirst ? 1 : 2;
        both.requests.push_back(request);
    }
    both.bufferLength = std::max(first.bufferLength, second.bufferLength);
    return both;
}

// A module whose instances share one count of quiet frames: each instance
// recorded alone replays so, and so does the pair interleaved as long as
// the count stays its own; here the second instance's update sets the count
// to its large block size, and the first, which alone asks to sleep after
// every quiet block, stops asking. The difference is the first instance's.
TEST(TwoInstanceReplay, OfInstancesThatShareStateDiffers)
{
    sephost::ModuleLibrary library;
    ASSERT_TRUE(library.load(septest::faultyLibrary("shared-countdown"))) << library.error();
    const RecordedSession first =
        recordAlone(library.main(), 64, 64, sep::TempoDelayPins::QuantizePin, 100);
    const RecordedSession second =
        recordAlone(library.main(), 256, 4096, sep::TempoDelayPins::QuantizePin, 1000);
    for (const RecordedSession* alone : {&first, &second})
        EXPECT_TRUE(modhost::replaySession(library.main(), *alone, modhost::ReplayCut()).identical);
    const RecordedSession both = parsed(written(inStep(first, second)));
    ASSERT_TRUE(modhost::interleavesInstances(both));
    const modhost::ReplayOutcome outcome =
        modhost::replaySession(library.main(), both, modhost::ReplayCut());
    EXPECT_FALSE(outcome.identical);
    EXPECT_EQ(0u, outcome.difference.find("instance 1: ")) << outcome.difference;
    // Our module, driven the same way, keeps its instances apart.
    const sephost::MainFunction ours = septest::moduleLibrary().main();
    const RecordedSession oursBoth =
        inStep(recordAlone(ours, 64, 64, sep::TempoDelayPins::QuantizePin, 100),
            recordAlone(ours, 256, 4096, sep::TempoDelayPins::QuantizePin, 1000));
    const modhost::ReplayOutcome oursOutcome =
        modhost::replaySession(ours, parsed(written(oursBoth)), modhost::ReplayCut());
    EXPECT_TRUE(oursOutcome.identical) << oursOutcome.difference;
}

} // namespace
