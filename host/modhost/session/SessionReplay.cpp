#include "session/SessionReplay.h"

#include "base/Errors.h"
#include "harness/Comparison.h"
#include "harness/Random.h"
#include "sandbox/RunningCall.h"
#include "session/SessionWriter.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <map>
#include <memory>

namespace modhost {
namespace {

// The first difference, thrown to the top of the replay.
struct Difference {
    std::string what;
};

[[noreturn]] void differ(const std::string& what) { throw Difference{what}; }

std::string at(int line) { return "line " + std::to_string(line); }

std::string sampleText(uint32_t bits)
{
    return formatBits(bits) + " (" + formatDecimal(bits) + ")";
}

RecordedCall recordedOf(const sephost::HostCall& call)
{
    return {call.opcode, call.index, call.value, static_cast<uint32_t>(call.pointer),
        bitsOfFloat(call.number), 0};
}

// Frames of slack around every buffer, as the checks' sessions have.
constexpr uint32_t Margin = BufferMargin;

// The samples of one pin across a stretch of process calls, read in order.
class SampleCursor {
public:
    SampleCursor(const std::vector<SessionRequest>& requests, size_t first, size_t last, bool input,
        int32_t pin)
        : requests(requests)
        , request(first)
        , last(last)
        , input(input)
        , pin(pin)
    {
        locate();
    }

    uint32_t next()
    {
        const SampleRun& current = (*runs)[run];
        const uint32_t bits = current.bits;
        if (++used == current.count) {
            used = 0;
            if (++run == runs->size()) {
                run = 0;
                if (++repeat > requests[request].repeats) {
                    repeat = 0;
                    ++request;
                    locate();
                }
            }
        }
        return bits;
    }

private:
    void locate()
    {
        if (request > last)
            return;
        for (const PinSamples& samples :
            input ? requests[request].inputs : requests[request].outputs) {
            if (samples.pin == pin)
                runs = &samples.runs;
        }
    }

    const std::vector<SessionRequest>& requests;
    size_t request;
    size_t last;
    bool input;
    int32_t pin;
    const std::vector<SampleRun>* runs = nullptr;
    size_t run = 0;
    uint32_t used = 0;
    uint32_t repeat = 0;
};

// When a module first asked to sleep since its last other call: the frames
// of that block, counted from the stretch's start.
struct SleepStart {
    bool asked = false;
    uint64_t begin = 0;
    uint64_t end = 0;
};

// The session's calls across a stretch, each with its block.
class CallCursor {
public:
    CallCursor(const std::vector<SessionRequest>& requests, size_t first, size_t last)
        : requests(requests)
        , request(first)
        , last(last)
    {
    }

    // Moves past the sleep requests, pin queries and pin operations to the
    // next call tied to events, noting when the first sleep request came;
    // false when the stretch has no such call left.
    bool nextOther(RecordedCall& call, SleepStart& sleep)
    {
        sleep = SleepStart();
        while (request <= last) {
            const SessionRequest& block = requests[request];
            if (index < block.calls.size()) {
                const RecordedCall& found = block.calls[index++];
                if (tiedToEvents(found.opcode)) {
                    call = found;
                    return true;
                }
                if (found.opcode != sep::HostSleepRequest)
                    continue; // a pin query or operation: its number follows the runs
                if (!sleep.asked)
                    sleep = {true, position, position + static_cast<uint64_t>(block.frames)};
                continue;
            }
            index = 0;
            position += static_cast<uint64_t>(block.frames);
            if (++repeat > block.repeats) {
                repeat = 0;
                ++request;
            }
        }
        return false;
    }

private:
    const std::vector<SessionRequest>& requests;
    size_t request;
    size_t last;
    uint32_t repeat = 0;
    size_t index = 0;
    uint64_t position = 0;
};

// What a replay keeps of one instance: the module's instance, its stream
// buffers and the names of its pins.
struct ReplayedInstance {
    std::unique_ptr<sephost::HostInstance> host;
    std::map<int32_t, std::vector<float>> sets[2]; // two buffers per connected pin
    std::map<int32_t, int> side; // which of the two each pin is connected to
    bool moved = false; // see moveBuffers
    std::map<int32_t, std::string> pinNames;
};

class Replayer {
public:
    Replayer(sephost::MainFunction main, const RecordedSession& session, const ReplayCut& cut,
        const ReplayPlot* plot)
        : main(main)
        , session(session)
        , cut(cut)
        , random(cut.seed)
        , plot(plot)
    {
        if (plot != nullptr)
            plotter = std::make_unique<SessionPlotter>(plot->streams, plot->run);
        bufferLength = session.bufferLength;
        interleaved = interleavesInstances(session);
        if (cut.kind == ReplayCut::Fixed)
            bufferLength = std::max(bufferLength, cut.frames);
    }

    ReplayOutcome run()
    {
        ReplayOutcome outcome;
        try {
            const std::vector<SessionRequest>& requests = session.requests;
            for (size_t i = 0; i < requests.size(); ++i) {
                const SessionRequest& request = requests[i];
                if (request.kind == SessionRequest::Process && cut.kind != ReplayCut::Recorded &&
                    request.frames > 0) {
                    size_t last = i;
                    while (
                        last + 1 < requests.size() && continues(requests[last], requests[last + 1]))
                        ++last;
                    replayStretch(i, last);
                    i = last;
                    continue;
                }
                replay(request);
            }
        } catch (const Difference& difference) {
            outcome.identical = false;
            // In a session of two instances at once, which one differs.
            outcome.difference = interleaved && playingNumber != 0
                ? "instance " + std::to_string(playingNumber) + ": " + difference.what
                : difference.what;
            outcome.differenceFrame = here;
        }
        for (auto& entry : instances) {
            if (entry.second.host && entry.second.host->created())
                entry.second.host->close();
        }
        outcome.requests = requestCount;
        outcome.frames = frameCount;
        outcome.calls = callCount;
        return outcome;
    }

private:
    static bool continues(const SessionRequest& a, const SessionRequest& b)
    {
        return b.kind == SessionRequest::Process && b.frames > 0 && b.instance == a.instance &&
            b.time == a.time + static_cast<uint32_t>(a.frames) * (a.repeats + 1);
    }

    std::string pinText(int32_t pin) const
    {
        const std::map<int32_t, std::string>& pinNames = playing->pinNames;
        const auto name = pinNames.find(pin);
        return "pin " + std::to_string(pin) +
            (name != pinNames.end() ? " \"" + name->second + "\"" : std::string());
    }

    std::string callText(const RecordedCall& call) const
    {
        return describeRecordedCall(call, playing->pinNames) + " [call " +
            std::to_string(call.opcode) + " " + std::to_string(call.index) + " " +
            std::to_string(call.value) + " " + std::to_string(call.pointer) + " " +
            formatBits(call.numberBits) + "]";
    }

    // The calls of one request, exactly.
    void compareCalls(const SessionRequest& request, const std::string& where)
    {
        callCount += made.size();
        const size_t common = std::min(made.size(), request.calls.size());
        for (size_t i = 0; i < common; ++i) {
            const RecordedCall got = recordedOf(made[i]);
            if (!(got == request.calls[i]))
                differ(where + ": host call " + std::to_string(i + 1) + " is " + callText(got) +
                    "; the session has " + callText(request.calls[i]) + " (" +
                    at(request.calls[i].line) + ")");
        }
        if (made.size() > common)
            differ(where + ": an extra host call " + std::to_string(common + 1) + ", " +
                callText(recordedOf(made[common])) + "; the session has " +
                std::to_string(request.calls.size()) + " call" +
                (request.calls.size() == 1 ? "" : "s") + " there");
        if (request.calls.size() > common)
            differ(where + ": host call " + std::to_string(common + 1) +
                " is missing: the session has " + callText(request.calls[common]) + " (" +
                at(request.calls[common].line) + ")");
    }

    void compareResult(const SessionRequest& request, int32_t result, const std::string& what)
    {
        if (result != request.result)
            differ(what + " (" + at(request.line) + ") answered " + std::to_string(result) +
                "; the session's answered " + std::to_string(request.result));
    }

    // The request goes to its instance; the picture draws it or not.
    void turnTo(const SessionRequest& request)
    {
        playing = &instances[request.instance];
        playingNumber = request.instance;
        drawing = plotter && plotter->follows(request);
    }

    sephost::HostInstance& alive(const SessionRequest& request)
    {
        if (!playing->host || !playing->host->created())
            differ(at(request.line) + ": no instance to send the request to");
        return *playing->host;
    }

    // A new instance under the request's number; one alive under it before
    // (a session made in memory may number every instance 1) is closed.
    void create(const SessionRequest& request)
    {
        if (playing->host && playing->host->created())
            playing->host->close();
        *playing = ReplayedInstance();
        playing->host = std::make_unique<sephost::HostInstance>(main);
        if (!playing->host->created())
            throw InputError("main returned no descriptor (" + at(request.line) + ")");
        playing->host->observer = [this](const sephost::HostCall& call) { made.push_back(call); };
    }

    void replay(const SessionRequest& request)
    {
        const RequestKind& kind = requestKind(request.kind);
        turnTo(request);
        made.clear();
        ++requestCount;
        here = frameCount;
        plotRequest(request);
        switch (kind.delivery) {
        case RequestKind::Process:
            noteNoCall();
            replayProcess(request);
            return;
        case RequestKind::SetAnswer:
            noteNoCall();
            hostAnswerRow(request.answer).set(alive(request).answers(), request.answerValue);
            return;
        case RequestKind::Main:
            noteRunningCall(kind.callName);
            create(request);
            break;
        case RequestKind::Connect:
            noteRunningCall(kind.callName);
            compareResult(request, connect(request), requestWords(request));
            break;
        case RequestKind::Dispatch:
            noteRunningCall(kind.callName);
            dispatch(kind, request);
            break;
        }
        compareCalls(request, requestWords(request) + " (" + at(request.line) + ")");
    }

    // The first connect of a pin hands it a buffer; each later one the other
    // of two, which holds what was last written there, as a host that
    // swaps buffers leaves them: a module that works in the buffer of an
    // earlier call differs.
    int32_t connect(const SessionRequest& request)
    {
        for (std::map<int32_t, std::vector<float>>& set : playing->sets) {
            std::vector<float>& buffer = set[request.pin];
            if (buffer.empty())
                buffer.assign(static_cast<size_t>(bufferLength) + 2 * Margin, 0.0f);
        }
        std::map<int32_t, int>& side = playing->side;
        if (side.count(request.pin) == 0)
            side[request.pin] = 0;
        else
            side[request.pin] ^= 1;
        return alive(request).connectStream(request.pin, buffer(request.pin)) ? 1 : 0;
    }

    // The request through the dispatch entry; its answer and what the module
    // filled in, compared.
    void dispatch(const RequestKind& kind, const SessionRequest& request)
    {
        DispatchArguments arguments = dispatchArguments(request);
        sep::ModuleInfo info{};
        sep::PinDescription description{};
        const intptr_t pointers[] = {0, reinterpret_cast<intptr_t>(&arguments.event),
            reinterpret_cast<intptr_t>(&info), reinterpret_cast<intptr_t>(&description)};
        const intptr_t pointer = pointers[kind.record]; // by RequestKind::Record
        const int32_t result = alive(request).dispatch(
            kind.opcode, arguments.index, arguments.value, pointer, arguments.number);
        const std::string what = requestWords(request);
        compareResult(request, result, what);
        if (result == 0)
            return;
        SessionRequest filled = request;
        readFilledRecord(filled, kind, pointer);
        const std::string difference = filledRecordDifference(filled, request);
        if (!difference.empty())
            differ(what + " (" + at(request.line) + "): " + difference);
        if (kind.record == RequestKind::PinDescription)
            playing->pinNames[request.pin] = filled.name;
    }

    // The buffer the pin is connected to now.
    float* buffer(int32_t pin) { return playing->sets[playing->side[pin]][pin].data() + Margin; }

    // Random cuts give every other block the other set of buffers, the first
    // `frames` frames of each carried over, so that a module that works in
    // a buffer of an earlier call, not in the one its stream variable names
    // now, differs. The buffers of the stretch's start come back at its end.
    void moveBuffers(sephost::HostInstance& host, bool toOthers, uint32_t frames)
    {
        if (toOthers == playing->moved)
            return;
        for (auto& entry : playing->side) {
            const float* from = buffer(entry.first);
            entry.second ^= 1;
            std::copy(from, from + frames, buffer(entry.first));
        }
        playing->moved = toOthers;
        for (const auto& entry : playing->side)
            host.connectStream(entry.first, buffer(entry.first));
    }

    void fill(const PinSamples& samples, int32_t offset)
    {
        float* target = buffer(samples.pin) + offset;
        for (const SampleRun& run : samples.runs) {
            std::fill(target, target + run.count, floatOfBits(run.bits));
            target += run.count;
        }
    }

    // The process call in the session's own cut, repeats included.
    void replayProcess(const SessionRequest& request)
    {
        sephost::HostInstance& host = alive(request);
        for (uint32_t repeat = 0; repeat <= request.repeats; ++repeat) {
            const uint32_t time = request.time + static_cast<uint32_t>(request.frames) * repeat;
            host.answers().sampleTime = time;
            for (const PinSamples& samples : request.inputs)
                fill(samples, request.offset);
            made.clear();
            ++requestCount;
            here = frameCount;
            noteRunningCall(requestKind(SessionRequest::Process).callName, time,
                time + static_cast<uint32_t>(request.frames));
            host.process(request.offset, request.frames);
            noteNoCall();
            plotBlock(time, request.offset, request.frames);
            const std::string where = "the process call at sample " + std::to_string(time) + " (" +
                at(request.line) +
                (repeat > 0 ? ", repeat " + std::to_string(repeat) : std::string()) + ")";
            for (const PinSamples& samples : request.outputs) {
                const float* got = buffer(samples.pin) + request.offset;
                uint32_t frame = 0;
                for (const SampleRun& run : samples.runs) {
                    for (uint32_t i = 0; i < run.count; ++i, ++frame) {
                        const uint32_t bits = bitsOfFloat(got[frame]);
                        if (bits == run.bits)
                            continue;
                        here = frameCount + frame;
                        differ("sample " + std::to_string(time + frame) + ", " +
                            pinText(samples.pin) + ", frame " + std::to_string(frame) + " of " +
                            where + ": the library gives " + sampleText(bits) +
                            ", the session has " + sampleText(run.bits));
                    }
                }
            }
            if (request.frames > 0)
                frameCount += static_cast<uint32_t>(request.frames);
            compareCalls(request, where);
        }
    }

    uint32_t nextBlock(uint64_t left, uint32_t longest)
    {
        const uint32_t size = cut.kind == ReplayCut::Fixed ? cut.frames : 1 + random.below(longest);
        return static_cast<uint32_t>(std::min<uint64_t>(size, left));
    }

    static std::string blockText(uint32_t start, uint64_t begin, uint64_t end)
    {
        return "the block of samples " + std::to_string(static_cast<uint32_t>(start + begin)) +
            ".." + std::to_string(static_cast<uint32_t>(start + end));
    }

    void compareSleep(
        const SleepStart& expected, const SleepStart& got, uint32_t start, const std::string& since)
    {
        if (expected.asked && !got.asked)
            differ("no sleep request " + since + "; the session's first came in " +
                blockText(start, expected.begin, expected.end));
        if (!expected.asked && got.asked)
            differ("a sleep request " + since + " in " + blockText(start, got.begin, got.end) +
                "; the session has none there");
        if (expected.asked &&
            !(std::max(expected.begin, got.begin) < std::min(expected.end, got.end)))
            differ("the first sleep request " + since + " came in " +
                blockText(start, got.begin, got.end) + ", which holds no sample of " +
                blockText(start, expected.begin, expected.end) + " where the session's first came");
    }

    // What a replay in a new cut follows across one stretch of process calls.
    struct Stretch {
        Stretch(const std::vector<SessionRequest>& requests, size_t first, size_t last)
            : head(requests[first])
            , tail(requests[last])
            , name("the process calls from " + at(head.line))
            , expectedCalls(requests, first, last)
        {
            for (const PinSamples& samples : head.inputs)
                inputs.emplace_back(
                    samples.pin, SampleCursor(requests, first, last, true, samples.pin));
            for (const PinSamples& samples : head.outputs)
                outputs.emplace_back(
                    samples.pin, SampleCursor(requests, first, last, false, samples.pin));
        }

        std::string since() const
        {
            return otherCalls == 0
                ? "since the start of " + name
                : "after host call " + std::to_string(otherCalls) + " of " + name;
        }

        const SessionRequest& head;
        const SessionRequest& tail;
        const std::string name;
        std::vector<std::pair<int32_t, SampleCursor>> inputs;
        std::vector<std::pair<int32_t, SampleCursor>> outputs;
        CallCursor expectedCalls;
        SleepStart sleep; // the first sleep request since the last other call
        uint64_t otherCalls = 0;
        bool lastBlockAsked = false;
    };

    // Process calls `first` to `last` (repeats included) as one stretch of
    // frames, cut anew.
    void replayStretch(size_t first, size_t last)
    {
        const std::vector<SessionRequest>& requests = session.requests;
        Stretch stretch(requests, first, last);
        turnTo(stretch.head);
        alive(stretch.head);
        uint64_t total = 0;
        uint32_t longest = 1;
        for (size_t i = first; i <= last; ++i) {
            total += static_cast<uint64_t>(requests[i].frames) * (requests[i].repeats + 1ull);
            longest = std::max(longest, static_cast<uint32_t>(requests[i].frames));
        }
        longest = std::min(longest, bufferLength);
        for (uint64_t done = 0; done < total;) {
            const uint32_t frames = nextBlock(total - done, longest);
            replayBlock(stretch, done, frames);
            done += frames;
            frameCount += frames;
        }
        moveBuffers(alive(stretch.head), false, 0);
        here = frameCount;
        finishStretch(stretch);
    }

    // One block of a stretch: `frames` from frame `done` of it.
    void replayBlock(Stretch& stretch, uint64_t done, uint32_t frames)
    {
        sephost::HostInstance& host = alive(stretch.head);
        const uint32_t time = stretch.head.time + static_cast<uint32_t>(done);
        host.answers().sampleTime = time;
        if (cut.kind == ReplayCut::Random)
            moveBuffers(host, !playing->moved, frames);
        for (auto& input : stretch.inputs) {
            float* target = buffer(input.first);
            for (uint32_t i = 0; i < frames; ++i)
                target[i] = floatOfBits(input.second.next());
        }
        made.clear();
        ++requestCount;
        here = frameCount;
        noteRunningCall(requestKind(SessionRequest::Process).callName, time, time + frames);
        host.process(0, static_cast<int32_t>(frames));
        noteNoCall();
        plotBlock(time, 0, static_cast<int32_t>(frames));
        for (auto& output : stretch.outputs) {
            const float* got = buffer(output.first);
            for (uint32_t i = 0; i < frames; ++i) {
                const uint32_t expected = output.second.next();
                const uint32_t bits = bitsOfFloat(got[i]);
                if (bits == expected)
                    continue;
                here = frameCount + i;
                differ("sample " + std::to_string(time + i) + ", " + pinText(output.first) +
                    ", frame " + std::to_string(i) + " of the block of " + std::to_string(frames) +
                    " at sample " + std::to_string(time) + " (" + stretch.name +
                    ", cut anew): the library gives " + sampleText(bits) + ", the session has " +
                    sampleText(expected));
            }
        }
        stretch.lastBlockAsked = false;
        for (const sephost::HostCall& call : made)
            compareStretchCall(stretch, call, done, frames, time);
    }

    // A call made in the block at `time`: a sleep request is noted, a pin
    // query or operation passes, any other is the stretch's next other call.
    void compareStretchCall(Stretch& stretch, const sephost::HostCall& call, uint64_t done,
        uint32_t frames, uint32_t time)
    {
        ++callCount;
        if (call.opcode == sep::HostSleepRequest) {
            stretch.lastBlockAsked = true;
            if (!stretch.sleep.asked)
                stretch.sleep = {true, done, done + frames};
            return;
        }
        if (!tiedToEvents(call.opcode))
            return; // made in every run, so the cut decides how many
        const RecordedCall got = recordedOf(call);
        RecordedCall expected{};
        SleepStart expectedSleep;
        if (!stretch.expectedCalls.nextOther(expected, expectedSleep))
            differ("an extra host call in the block at sample " + std::to_string(time) + " (" +
                stretch.name + ", cut anew): " + callText(got) +
                "; the session has no other call after host call " +
                std::to_string(stretch.otherCalls));
        compareSleep(expectedSleep, stretch.sleep, stretch.head.time, stretch.since());
        ++stretch.otherCalls;
        if (!(got == expected))
            differ("host call " + std::to_string(stretch.otherCalls) + " of " + stretch.name +
                " (cut anew), in the block at sample " + std::to_string(time) + ", is " +
                callText(got) + "; the session has " + callText(expected) + " (" +
                at(expected.line) + ")");
        stretch.sleep = SleepStart();
    }

    // No call of the session's left over; the sleep requests since the last
    // other call, and the last block's, as the session's.
    void finishStretch(Stretch& stretch)
    {
        RecordedCall expected{};
        SleepStart expectedSleep;
        if (stretch.expectedCalls.nextOther(expected, expectedSleep))
            differ("host call " + std::to_string(stretch.otherCalls + 1) + " of " + stretch.name +
                " (cut anew) is missing: the session has " + callText(expected) + " (" +
                at(expected.line) + ")");
        compareSleep(expectedSleep, stretch.sleep, stretch.head.time, stretch.since());
        bool sessionAsked = false;
        for (const RecordedCall& call : stretch.tail.calls)
            sessionAsked = sessionAsked || call.opcode == sep::HostSleepRequest;
        if (sessionAsked != stretch.lastBlockAsked)
            differ(std::string("the last block of ") + stretch.name + " (cut anew) " +
                (stretch.lastBlockAsked ? "asks" : "does not ask") + " to sleep; the session's " +
                (sessionAsked ? "asks" : "does not"));
    }

    void plotRequest(const SessionRequest& request)
    {
        if (drawing)
            plotter->request(request);
    }

    // A block just processed, into the picture: what went in and came out,
    // the status reports and sleep requests it made.
    void plotBlock(uint32_t time, int32_t offset, int32_t frames)
    {
        if (!drawing)
            return;
        const size_t length = static_cast<size_t>(std::max(frames, 0));
        const uint64_t start = plotter->block(time, length);
        for (const auto& stream : plot->streams.index) {
            const int32_t pin = stream.first.first;
            if (playing->side.count(pin) != 0)
                plotter->samples(pin, stream.first.second, start, buffer(pin) + offset, length);
        }
        for (const sephost::HostCall& call : made)
            plotter->call(call.opcode, call.index, call.value, static_cast<uint32_t>(call.pointer));
    }

    sephost::MainFunction main;
    const RecordedSession& session;
    ReplayCut cut;
    Random random;
    const ReplayPlot* plot;
    std::unique_ptr<SessionPlotter> plotter; // with `plot`
    uint64_t here = 0; // the frame the replay has reached, for the first difference
    uint32_t bufferLength = 0;
    // What the replay keeps of each instance, by number; the one the
    // request under way goes to.
    std::map<int32_t, ReplayedInstance> instances;
    ReplayedInstance* playing = nullptr;
    int32_t playingNumber = 0;
    bool interleaved = false; // two instances alive at once somewhere
    bool drawing = false; // the picture follows the request under way
    std::vector<sephost::HostCall> made;
    uint64_t requestCount = 0;
    uint64_t frameCount = 0;
    uint64_t callCount = 0;
};

} // namespace

ReplayOutcome replaySession(sephost::MainFunction main, const RecordedSession& session,
    const ReplayCut& cut, const ReplayPlot* plot)
{
    return Replayer(main, session, cut, plot).run();
}

DrawnReplay replayDrawn(sephost::MainFunction main, const RecordedSession& session,
    const ReplayCut& cut, PlotHead head, const std::pair<std::string, std::string>& names)
{
    const SessionStreams streams = sessionStreams(session);
    PlotRun replayed(streams.frames, streams.streams);
    const ReplayPlot plot{streams, replayed};
    DrawnReplay drawn{replaySession(main, session, cut, &plot), std::string()};
    head.notes.push_back(std::to_string(streams.frames) + " frames" +
        (drawn.outcome.identical ? ", replayed identically"
                                 : ", which the library does not replay as recorded"));
    if (drawn.outcome.identical) {
        drawn.picture = plotSvg(head, replayed);
        return drawn;
    }
    PlotRun recorded(streams.frames, streams.streams);
    plotRecordedSession(session, streams, recorded);
    PlotComparison comparison;
    comparison.firstName = names.first;
    comparison.secondName = names.second;
    comparison.frame = drawn.outcome.differenceFrame;
    comparison.difference = drawn.outcome.difference;
    drawn.picture = plotSvg(head, recorded, replayed, comparison);
    return drawn;
}

} // namespace modhost
