#include "session/SessionReplay.h"

#include "base/Errors.h"
#include "sandbox/RunningCall.h"
#include "session/Session.h"
#include "session/SessionRecorder.h"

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

// What a fault or a hang in the module is reported in; literals, as the
// fault handler reads them.
const char* requestName(SessionRequest::Kind kind)
{
    switch (kind) {
    case SessionRequest::Create:
        return "main";
    case SessionRequest::DescribeModule:
        return "describe-module";
    case SessionRequest::DescribePin:
        return "describe-pin";
    case SessionRequest::Open:
        return "open";
    case SessionRequest::Close:
        return "close";
    case SessionRequest::SampleRate:
        return "set sample rate";
    case SessionRequest::BlockSize:
        return "set block size";
    case SessionRequest::QueueEvent:
        return "queue event";
    case SessionRequest::Resume:
        return "resume";
    case SessionRequest::Idle:
        return "idle";
    case SessionRequest::Connect:
        return "connect";
    case SessionRequest::Process:
        return "process";
    case SessionRequest::SetAnswer:
        break;
    }
    return "request";
}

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

    // Moves past the sleep requests to the next other call, noting when the
    // first of them came; false when the stretch has no other call left.
    bool nextOther(RecordedCall& call, SleepStart& sleep)
    {
        sleep = SleepStart();
        while (request <= last) {
            const SessionRequest& block = requests[request];
            if (index < block.calls.size()) {
                const RecordedCall& found = block.calls[index++];
                if (found.opcode != sep::HostSleepRequest) {
                    call = found;
                    return true;
                }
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

class Replayer {
public:
    Replayer(sephost::MainFunction main, const RecordedSession& session, const ReplayCut& cut)
        : main(main)
        , session(session)
        , cut(cut)
        , random(cut.seed)
    {
        bufferLength = session.bufferLength;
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
            outcome.difference = difference.what;
        }
        if (instance && instance->created())
            instance->close();
        outcome.requests = requestCount;
        outcome.frames = frameCount;
        outcome.calls = callCount;
        return outcome;
    }

private:
    static bool continues(const SessionRequest& a, const SessionRequest& b)
    {
        return b.kind == SessionRequest::Process && b.frames > 0 &&
            b.time == a.time + static_cast<uint32_t>(a.frames) * (a.repeats + 1);
    }

    std::string pinText(int32_t pin) const
    {
        const auto name = pinNames.find(pin);
        return "pin " + std::to_string(pin) +
            (name != pinNames.end() ? " \"" + name->second + "\"" : std::string());
    }

    std::string callText(const RecordedCall& call) const
    {
        return describeRecordedCall(call, pinNames) + " [call " + std::to_string(call.opcode) +
            " " + std::to_string(call.index) + " " + std::to_string(call.value) + " " +
            std::to_string(call.pointer) + " " + formatBits(call.numberBits) + "]";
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

    template <class T>
    void compareField(const SessionRequest& request, const std::string& what, const T& got,
        const T& expected, const std::string& gotText, const std::string& expectedText)
    {
        if (!(got == expected))
            differ("describe-pin " + std::to_string(request.pin) + " (" + at(request.line) +
                "): " + what + " is " + gotText + "; the session's is " + expectedText);
    }

    static std::string optionalText(bool present, const std::string& text)
    {
        return present ? quoteText(text) : std::string("not written");
    }

    sephost::HostInstance& alive(const SessionRequest& request)
    {
        if (!instance || !instance->created())
            differ(at(request.line) + ": no instance to send the request to");
        return *instance;
    }

    void create(const SessionRequest& request)
    {
        if (instance && instance->created())
            instance->close();
        instance = std::make_unique<sephost::HostInstance>(main);
        if (!instance->created())
            throw InputError("main returned no descriptor (" + at(request.line) + ")");
        instance->observer = [this](const sephost::HostCall& call) { made.push_back(call); };
        buffers.clear();
        pinNames.clear();
    }

    void replay(const SessionRequest& request)
    {
        made.clear();
        ++requestCount;
        noteRunningCall(requestName(request.kind));
        int32_t result = 0;
        std::string what;
        switch (request.kind) {
        case SessionRequest::Create:
            create(request);
            what = "create";
            break;
        case SessionRequest::DescribeModule: {
            sep::ModuleInfo info{};
            result = alive(request).dispatch(
                sep::DispatchDescribeModule, 0, 0, reinterpret_cast<intptr_t>(&info));
            what = "describe-module";
            compareResult(request, result, what);
            if (result != 0) {
                const struct {
                    const char* field;
                    const char* got;
                    const std::string& expected;
                } texts[] = {{"name", info.name, request.name},
                    {"identifier", info.identifier, request.identifier},
                    {"about text", info.aboutText, request.aboutText}};
                for (const auto& text : texts) {
                    const std::string got = text.got != nullptr ? text.got : "";
                    if (got != text.expected)
                        differ("describe-module (" + at(request.line) + "): the " + text.field +
                            " is " + quoteText(got) + "; the session's is " +
                            quoteText(text.expected));
                }
            }
            break;
        }
        case SessionRequest::DescribePin: {
            sep::PinDescription description{};
            result = alive(request).dispatch(
                sep::DispatchDescribePin, request.pin, 0, reinterpret_cast<intptr_t>(&description));
            what = "describe-pin " + std::to_string(request.pin);
            compareResult(request, result, what);
            if (result != 0) {
                const std::string name = description.name != nullptr ? description.name : "";
                compareField(request, "the direction", description.direction, request.direction,
                    std::to_string(description.direction), std::to_string(request.direction));
                compareField(request, "the data type", description.dataType, request.dataType,
                    std::to_string(description.dataType), std::to_string(request.dataType));
                compareField(request, "the name", name, request.name, quoteText(name),
                    quoteText(request.name));
                const bool hasDefault = description.defaultText != nullptr;
                const std::string defaultText = hasDefault ? description.defaultText : "";
                compareField(request, "the default text", std::make_pair(hasDefault, defaultText),
                    std::make_pair(request.hasDefault, request.defaultText),
                    optionalText(hasDefault, defaultText),
                    optionalText(request.hasDefault, request.defaultText));
                const bool hasList = description.listText != nullptr;
                const std::string listText = hasList ? description.listText : "";
                compareField(request, "the list text", std::make_pair(hasList, listText),
                    std::make_pair(request.hasList, request.listText),
                    optionalText(hasList, listText),
                    optionalText(request.hasList, request.listText));
                pinNames[request.pin] = name;
            }
            break;
        }
        case SessionRequest::Open:
            result = alive(request).dispatch(sep::DispatchOpen);
            what = "open";
            break;
        case SessionRequest::Close:
            result = alive(request).close();
            what = "close";
            break;
        case SessionRequest::SampleRate:
            result = alive(request).dispatch(
                sep::DispatchSetSampleRate, 0, 0, 0, floatOfBits(request.numberBits));
            what = "sample-rate";
            break;
        case SessionRequest::BlockSize:
            result = alive(request).dispatch(sep::DispatchSetBlockSize, 0, request.blockSize);
            what = "block-size";
            break;
        case SessionRequest::QueueEvent: {
            const sep::EventRecord record{request.timeStamp, request.eventKind, request.param1,
                request.param2, static_cast<intptr_t>(request.param3)};
            result = alive(request).dispatch(
                sep::DispatchQueueEvent, 0, 0, reinterpret_cast<intptr_t>(&record));
            what = "queue";
            break;
        }
        case SessionRequest::Resume:
            result = alive(request).dispatch(sep::DispatchResume);
            what = "resume";
            break;
        case SessionRequest::Idle:
            result = alive(request).dispatch(sep::DispatchIsIdle);
            what = "idle";
            break;
        case SessionRequest::Connect: {
            std::vector<float>& buffer = buffers[request.pin];
            if (buffer.empty())
                buffer.assign(static_cast<size_t>(bufferLength) + 2 * Margin, 0.0f);
            result = alive(request).connectStream(request.pin, buffer.data() + Margin) ? 1 : 0;
            what = "connect " + std::to_string(request.pin);
            break;
        }
        case SessionRequest::Process:
            noteNoCall();
            replayProcess(request);
            return;
        case SessionRequest::SetAnswer:
            noteNoCall();
            setAnswer(request);
            return;
        }
        if (request.kind != SessionRequest::DescribeModule &&
            request.kind != SessionRequest::DescribePin && request.kind != SessionRequest::Create)
            compareResult(request, result, what);
        compareCalls(request, what + " (" + at(request.line) + ")");
    }

    void setAnswer(const SessionRequest& request)
    {
        sephost::HostAnswers& answers = alive(request).answers();
        switch (request.answer) {
        case HostAnswer::SampleTime:
            answers.sampleTime = request.answerValue;
            break;
        case HostAnswer::PinCount:
            answers.pinCount = static_cast<int32_t>(request.answerValue);
            break;
        case HostAnswer::QueryPin:
            answers.queryPin = static_cast<intptr_t>(request.answerValue);
            break;
        case HostAnswer::PinOperation:
            answers.pinOperation = static_cast<intptr_t>(request.answerValue);
            break;
        case HostAnswer::BufferStart:
            answers.bufferStart = static_cast<intptr_t>(request.answerValue);
            break;
        }
    }

    float* buffer(int32_t pin) { return buffers[pin].data() + Margin; }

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
            noteRunningCall("process", time, time + static_cast<uint32_t>(request.frames));
            host.process(request.offset, request.frames);
            noteNoCall();
            const std::string where = "the process call at sample " + std::to_string(time) + " (" +
                at(request.line) +
                (repeat > 0 ? ", repeat " + std::to_string(repeat) : std::string()) + ")";
            for (const PinSamples& samples : request.outputs) {
                const float* got = buffer(samples.pin) + request.offset;
                uint32_t frame = 0;
                for (const SampleRun& run : samples.runs) {
                    for (uint32_t i = 0; i < run.count; ++i, ++frame) {
                        const uint32_t bits = bitsOfFloat(got[frame]);
                        if (bits != run.bits)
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

    // Process calls `first` to `last` (repeats included) as one stretch of
    // frames, cut anew.
    void replayStretch(size_t first, size_t last)
    {
        const std::vector<SessionRequest>& requests = session.requests;
        const SessionRequest& head = requests[first];
        sephost::HostInstance& host = alive(head);
        uint64_t total = 0;
        uint32_t longest = 1;
        for (size_t i = first; i <= last; ++i) {
            total += static_cast<uint64_t>(requests[i].frames) * (requests[i].repeats + 1ull);
            longest = std::max(longest, static_cast<uint32_t>(requests[i].frames));
        }
        longest = std::min(longest, bufferLength);
        std::vector<std::pair<int32_t, SampleCursor>> inputs;
        std::vector<std::pair<int32_t, SampleCursor>> outputs;
        for (const PinSamples& samples : head.inputs)
            inputs.emplace_back(
                samples.pin, SampleCursor(requests, first, last, true, samples.pin));
        for (const PinSamples& samples : head.outputs)
            outputs.emplace_back(
                samples.pin, SampleCursor(requests, first, last, false, samples.pin));
        CallCursor expectedCalls(requests, first, last);
        SleepStart sleep;
        uint64_t otherCalls = 0;
        bool lastBlockAsked = false;
        const std::string stretch = "the process calls from " + at(head.line);
        auto since = [&]() {
            return otherCalls == 0
                ? "since the start of " + stretch
                : "after host call " + std::to_string(otherCalls) + " of " + stretch;
        };
        for (uint64_t done = 0; done < total;) {
            const uint32_t frames = nextBlock(total - done, longest);
            const uint32_t time = head.time + static_cast<uint32_t>(done);
            host.answers().sampleTime = time;
            for (auto& input : inputs) {
                float* target = buffer(input.first);
                for (uint32_t i = 0; i < frames; ++i)
                    target[i] = floatOfBits(input.second.next());
            }
            made.clear();
            ++requestCount;
            noteRunningCall("process", time, time + frames);
            host.process(0, static_cast<int32_t>(frames));
            noteNoCall();
            for (auto& output : outputs) {
                const float* got = buffer(output.first);
                for (uint32_t i = 0; i < frames; ++i) {
                    const uint32_t expected = output.second.next();
                    const uint32_t bits = bitsOfFloat(got[i]);
                    if (bits != expected)
                        differ("sample " + std::to_string(time + i) + ", " + pinText(output.first) +
                            ", frame " + std::to_string(i) + " of the block of " +
                            std::to_string(frames) + " at sample " + std::to_string(time) + " (" +
                            stretch + ", cut anew): the library gives " + sampleText(bits) +
                            ", the session has " + sampleText(expected));
                }
            }
            lastBlockAsked = false;
            for (const sephost::HostCall& call : made) {
                ++callCount;
                if (call.opcode == sep::HostSleepRequest) {
                    lastBlockAsked = true;
                    if (!sleep.asked)
                        sleep = {true, done, done + frames};
                    continue;
                }
                const RecordedCall got = recordedOf(call);
                RecordedCall expected{};
                SleepStart expectedSleep;
                const bool more = expectedCalls.nextOther(expected, expectedSleep);
                if (!more)
                    differ("an extra host call in the block at sample " + std::to_string(time) +
                        " (" + stretch + ", cut anew): " + callText(got) +
                        "; the session has no other call after host call " +
                        std::to_string(otherCalls));
                compareSleep(expectedSleep, sleep, head.time, since());
                ++otherCalls;
                if (!(got == expected))
                    differ("host call " + std::to_string(otherCalls) + " of " + stretch +
                        " (cut anew), in the block at sample " + std::to_string(time) + ", is " +
                        callText(got) + "; the session has " + callText(expected) + " (" +
                        at(expected.line) + ")");
                sleep = SleepStart();
            }
            done += frames;
            frameCount += frames;
        }
        RecordedCall expected{};
        SleepStart expectedSleep;
        if (expectedCalls.nextOther(expected, expectedSleep))
            differ("host call " + std::to_string(otherCalls + 1) + " of " + stretch +
                " (cut anew) is missing: the session has " + callText(expected) + " (" +
                at(expected.line) + ")");
        compareSleep(expectedSleep, sleep, head.time, since());
        const SessionRequest& tail = requests[last];
        bool sessionAsked = false;
        for (const RecordedCall& call : tail.calls)
            sessionAsked = sessionAsked || call.opcode == sep::HostSleepRequest;
        if (sessionAsked != lastBlockAsked)
            differ(std::string("the last block of ") + stretch + " (cut anew) " +
                (lastBlockAsked ? "asks" : "does not ask") + " to sleep; the session's " +
                (sessionAsked ? "asks" : "does not"));
    }

    sephost::MainFunction main;
    const RecordedSession& session;
    ReplayCut cut;
    Random random;
    uint32_t bufferLength = 0;
    std::unique_ptr<sephost::HostInstance> instance;
    std::vector<sephost::HostCall> made;
    std::map<int32_t, std::vector<float>> buffers;
    std::map<int32_t, std::string> pinNames;
    uint64_t requestCount = 0;
    uint64_t frameCount = 0;
    uint64_t callCount = 0;
};

} // namespace

ReplayOutcome replaySession(
    sephost::MainFunction main, const RecordedSession& session, const ReplayCut& cut)
{
    return Replayer(main, session, cut).run();
}

} // namespace modhost
