// The tempo module's golden sessions (golden/*.session), recorded with the
// Linux build. Each is first held against the delay-time rule of the tests
// and the activity rule (one status of the delay time pin per input update,
// the highest input status at the update's sample), then replayed by this
// target's modhost in its own cut, in blocks of 1 frame and in random
// blocks, and recorded again from the options in its head: the new
// recording must be the same bytes. Under Wine that proves the Windows
// build records and replays exactly what the Linux build did.
//
// After a deliberate change of the module or of the file format, run this
// program with SEP_RECORD_GOLDEN=1 to record the goldens again; they are
// still held against the rules before they are written.
#include "ModhostSupport.h"

#include "session/SessionFile.h"
#include "session/SessionParser.h"
#include "support/ExpectedDelayTime.h"
#include "support/TableRow.h"
#include "support/TestSupport.h"

#include "base/Errors.h"
#include "module/TempoDelayPins.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace {

using modhost::RecordedCall;
using modhost::RecordedSession;
using modhost::SessionRequest;
using Tempo = sep::TempoDelayPins;

struct GoldenCase : septest::Row {
    const char* file; // golden/<file>.session
    uint32_t seed; // of its cut in random blocks
};

const GoldenCase goldenCases[] = {
    {"NoteLengths", "note-lengths", 1},
    {"EdgeTempos", "edge-tempos", 2},
    {"ClockWrap", "clock-wrap", 3},
    {"Statuses", "statuses", 4},
};

std::string goldenPath(const std::string& name)
{
    return std::string(SEP_GOLDEN_SESSIONS) + "/" + name + ".session";
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// What the goldens cover together; checked once all have been read.
struct Coverage {
    std::set<std::pair<int32_t, bool>> notes; // (quantize, dotted) of every output
    std::set<uint32_t> outputs; // bits of every output
    std::set<int32_t> statuses; // sent for the delay time pin
    bool wraps = false; // a process call across 2^32
    bool pastDescribed = false; // an update of a pin past the described ones
    bool sleeps = false;
};

// The rules of the tests, applied to the inputs and events of a session,
// against its outputs and its calls from inside process calls. The list
// inputs keep the low 16 bits of an update's value, whatever its upper bits
// or whether it is one of the choices.
void holdAgainstTheRules(const RecordedSession& session, Coverage& coverage)
{
    int32_t status[Tempo::DelayTimePin] = {}; // of the inputs, the pins before it
    uint32_t quantize = Tempo::HalfNote; // as open sets it; updates store their low 16 bits
    uint32_t dotted = Tempo::NotDotted;
    std::map<uint32_t, std::vector<const SessionRequest*>> events;
    std::vector<RecordedCall> expectedCalls;
    std::vector<RecordedCall> recordedCalls;
    uint64_t checked = 0;
    for (const SessionRequest& request : session.requests) {
        if (request.kind == SessionRequest::QueueEvent) {
            ASSERT_EQ(sep::PinUpdate, request.eventKind)
                << "line " << request.line << ": the goldens queue pin updates only";
            events[request.timeStamp].push_back(&request);
        }
        if (request.kind != SessionRequest::Process)
            continue;
        ASSERT_EQ(1u, request.inputs.size()) << "line " << request.line;
        ASSERT_EQ(1u, request.outputs.size()) << "line " << request.line;
        std::vector<uint32_t> inputs;
        std::vector<uint32_t> outputs;
        for (const modhost::SampleRun& run : request.inputs[0].runs)
            inputs.insert(inputs.end(), run.count, run.bits);
        for (const modhost::SampleRun& run : request.outputs[0].runs)
            outputs.insert(outputs.end(), run.count, run.bits);
        for (uint32_t repeat = 0; repeat <= request.repeats; ++repeat) {
            const uint32_t start = request.time + static_cast<uint32_t>(request.frames) * repeat;
            if (request.frames > 0 && start > start + static_cast<uint32_t>(request.frames - 1))
                coverage.wraps = true;
            for (int32_t frame = 0; frame < request.frames; ++frame) {
                const uint32_t time = start + static_cast<uint32_t>(frame);
                const auto due = events.find(time);
                if (due != events.end()) {
                    for (const SessionRequest* event : due->second) {
                        const int32_t pin = static_cast<int32_t>(event->param3);
                        ASSERT_GE(pin, 0) << "line " << event->line;
                        // Only the three inputs' statuses decide; an update of
                        // any other pin is still answered with them.
                        const bool input = pin < Tempo::DelayTimePin;
                        coverage.pastDescribed =
                            coverage.pastDescribed || pin >= Tempo::DescribedPins;
                        if (input)
                            status[pin] = event->param1;
                        if (pin == Tempo::QuantizePin)
                            quantize = static_cast<uint32_t>(event->param2) & 0xFFFF;
                        if (pin == Tempo::DottedPin)
                            dotted = static_cast<uint32_t>(event->param2) & 0xFFFF;
                        const int32_t highest =
                            *std::max_element(std::begin(status), std::end(status));
                        expectedCalls.push_back({sep::HostReportStatus, Tempo::DelayTimePin,
                            highest, time, 0, event->line});
                        // OneShot reads Steady once notified
                        if (input && event->param1 == sep::OneShot)
                            status[pin] = sep::Steady;
                    }
                    events.erase(due);
                }
                const float tempo = septest::floatOf(inputs[static_cast<size_t>(frame)]);
                const uint32_t expected =
                    septest::bitsOf(septest::expectedDelayTime(tempo, quantize, dotted));
                const uint32_t got = outputs[static_cast<size_t>(frame)];
                ASSERT_EQ(expected, got)
                    << "sample " << time << " (line " << request.line << ", repeat " << repeat
                    << "): tempo " << modhost::formatDecimal(septest::bitsOf(tempo)) << ", note "
                    << quantize << (dotted == Tempo::DottedNote ? " dotted" : "");
                coverage.notes.insert(
                    {static_cast<int32_t>(quantize), dotted == Tempo::DottedNote});
                coverage.outputs.insert(got);
                ++checked;
            }
            for (const RecordedCall& call : request.calls) {
                if (call.opcode == sep::HostSleepRequest)
                    coverage.sleeps = true;
                else
                    recordedCalls.push_back(call);
            }
        }
    }
    EXPECT_GT(checked, 0u);
    EXPECT_TRUE(events.empty()) << "an update no process call reached";
    ASSERT_EQ(expectedCalls.size(), recordedCalls.size());
    for (size_t i = 0; i < expectedCalls.size(); ++i) {
        EXPECT_TRUE(expectedCalls[i] == recordedCalls[i])
            << "call at line " << recordedCalls[i].line << ": status " << recordedCalls[i].value
            << " at " << recordedCalls[i].pointer << "; the update at line "
            << expectedCalls[i].line << " gives status " << expectedCalls[i].value << " at "
            << expectedCalls[i].pointer;
        coverage.statuses.insert(recordedCalls[i].value);
    }
}

// The words of the head's "modhost record LIB FILE ..." line after FILE,
// texts in quotes unquoted.
std::vector<std::string> recordOptions(const RecordedSession& session)
{
    const std::string prefix = " modhost record LIB FILE ";
    std::vector<std::string> words;
    if (session.comments.empty() || session.comments[0].compare(0, prefix.size(), prefix) != 0)
        return words;
    const std::string line = session.comments[0].substr(prefix.size());
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                word += line[i];
            }
            ++i;
        } else {
            const size_t end = std::min(line.find(' ', i), line.size());
            word = line.substr(i, end - i);
            i = end;
        }
        words.push_back(word);
    }
    return words;
}

// Records the golden's session again; input files are named relative to the
// golden folder in the head and found there.
std::string recordAgain(const std::string& name, const RecordedSession& session)
{
    const std::string folder = std::string(SEP_GOLDEN_SESSIONS) + "/";
    std::vector<std::string> arguments = {
        "record", septest::ourLibrary(), "golden-" + name + ".session"};
    for (std::string word : recordOptions(session)) {
        const size_t file = word.find("=file:");
        if (file != std::string::npos)
            word.insert(file + 6, folder);
        arguments.push_back(word);
    }
    const septest::ProgramRun run = septest::modhost(arguments);
    EXPECT_EQ(0, run.exitCode) << run.err;
    std::string text = readFile(arguments[2]);
    std::remove(arguments[2].c_str());
    for (size_t at = text.find("=file:" + folder); at != std::string::npos;
         at = text.find("=file:" + folder, at))
        text.erase(at + 6, folder.size());
    return text;
}

// A recording of today's format as format 1 wrote it: no end line.
std::string asFormatOne(std::string text)
{
    const std::string head = std::string(modhost::SessionFileHeader) + "\n";
    const std::string end = std::string(modhost::SessionEndLine) + "\n";
    if (text.compare(0, head.size(), head) == 0)
        text.replace(0, head.size(), "modhost-session 1\n");
    if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
        text.erase(text.size() - end.size());
    return text;
}

RecordedSession parseText(const std::string& text, const std::string& name)
{
    std::istringstream in(text);
    return modhost::parseSession(in, name);
}

// The golden's session; false, having failed the calling test, when it
// cannot be read.
bool parseGolden(const std::string& text, const std::string& path, RecordedSession& session)
{
    try {
        session = parseText(text, path);
    } catch (const modhost::InputError& error) {
        ADD_FAILURE() << error.what();
        return false;
    }
    return true;
}

bool recordingGoldens() { return std::getenv("SEP_RECORD_GOLDEN") != nullptr; }

class GoldenSession : public ::testing::TestWithParam<GoldenCase> { };

TEST_P(GoldenSession, HoldsTheRulesReplaysInEveryCutAndRecordsTheSameBytes)
{
    const GoldenCase& test = GetParam();
    const std::string path = goldenPath(test.file);
    const std::string golden = readFile(path);
    ASSERT_FALSE(golden.empty()) << path << " cannot be read";
    RecordedSession session;
    ASSERT_TRUE(parseGolden(golden, path, session));
    ASSERT_FALSE(recordOptions(session).empty())
        << "the head does not say how the session was recorded";
    Coverage coverage; // this golden's part; GoldenSessions.CoverTogether adds them up
    if (recordingGoldens()) {
        const std::string again = recordAgain(test.file, session);
        holdAgainstTheRules(parseText(again, path), coverage);
        if (!HasFailure())
            std::ofstream(path, std::ios::binary) << again;
        return;
    }
    holdAgainstTheRules(session, coverage);
    for (const std::vector<std::string>& cut : {std::vector<std::string>{}, {"--blocks", "1"},
             {"--blocks", "random:" + std::to_string(test.seed)}}) {
        std::vector<std::string> arguments = {"replay", septest::ourLibrary(), path};
        arguments.insert(arguments.end(), cut.begin(), cut.end());
        const septest::ProgramRun run = septest::modhost(arguments);
        EXPECT_EQ(0, run.exitCode)
            << (cut.empty() ? "as recorded" : cut.back()) << ": " << run.out << run.err;
        // Written before sessions ended with an end line, it is read as it is.
        if (session.version == 1) {
            EXPECT_NE(std::string::npos, run.err.find(": a session of format 1, written before"))
                << run.err;
        }
    }
    // A golden of format 1, written before sessions ended with an end line,
    // is compared in its format: the same bytes but the head's version and
    // the end line.
    std::string again = recordAgain(test.file, session);
    if (session.version == 1)
        again = asFormatOne(again);
    EXPECT_TRUE(again == golden)
        << "recorded again, the session differs from " << path
        << " (after a deliberate change, record the goldens again with SEP_RECORD_GOLDEN=1)";
}

INSTANTIATE_TEST_SUITE_P(
    Goldens, GoldenSession, ::testing::ValuesIn(goldenCases), septest::RowName());

// What the goldens cover together: every note length, dotted and not, the
// special delays, every status, the clock's wrap, a pin past the described
// ones, a quantize value past the list, a sleep request. Recording them again,
// the sessions as recorded anew.
TEST(GoldenSessions, CoverTogether)
{
    Coverage coverage;
    for (const GoldenCase& golden : goldenCases) {
        SCOPED_TRACE(golden.file);
        const std::string path = goldenPath(golden.file);
        RecordedSession session;
        if (!parseGolden(readFile(path), path, session))
            continue;
        if (recordingGoldens())
            session = parseText(recordAgain(golden.file, session), path);
        holdAgainstTheRules(session, coverage);
    }
    for (int32_t note = 0; note < septest::NoteLengths; ++note) {
        EXPECT_EQ(1u, coverage.notes.count({note, false})) << "note " << note;
        EXPECT_EQ(1u, coverage.notes.count({note, true})) << "note " << note << " dotted";
    }
    for (const uint32_t bits : {0x00000000u, 0x7f800000u}) // zero and infinite delays
        EXPECT_EQ(1u, coverage.outputs.count(bits)) << modhost::formatBits(bits);
    EXPECT_TRUE(std::any_of(coverage.outputs.begin(), coverage.outputs.end(), [](uint32_t bits) {
        return bits != 0 && bits < 0x00800000u;
    })) << "no subnormal delay time";
    for (const int32_t status : {sep::Steady, sep::OneShot, sep::Streaming})
        EXPECT_EQ(1u, coverage.statuses.count(status)) << "status " << status;
    EXPECT_TRUE(coverage.wraps) << "no process call across the clock's wrap";
    EXPECT_TRUE(coverage.pastDescribed) << "no update of a pin past the described ones";
    EXPECT_TRUE(
        coverage.notes.upper_bound({septest::NoteLengths - 1, true}) != coverage.notes.end())
        << "no quantize value past the list";
    EXPECT_TRUE(coverage.sleeps) << "no sleep request";
}

} // namespace
