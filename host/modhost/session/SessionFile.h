// A recorded session: every request a host made of a module, in order, with
// what went in (settings, events, input samples, the host's answers) and
// what came back (answers, output samples, the module's calls to the host).
// `modhost record` writes it, `modhost replay` plays it against a library.
//
// The file is line-oriented text, the same bytes on every target. Floats
// are written as their bits in hex; the decimal after ';' is for people and
// is never read. The README describes every line.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace modhost {

constexpr int SessionFormatVersion = 1;
// The first line of every session file.
extern const char SessionFileHeader[];

// One stretch of equal samples: `count` times the float with these bits.
struct SampleRun {
    uint32_t bits;
    uint32_t count;
};

// The samples of one stream pin over one process call, in runs.
struct PinSamples {
    int32_t pin;
    std::vector<SampleRun> runs;
};

// One call the module made to the host, its arguments as they came.
struct RecordedCall {
    int32_t opcode;
    int32_t index;
    int32_t value;
    uint32_t pointer;
    uint32_t numberBits;
    int line; // where it stands in the file
};

bool operator==(const RecordedCall& a, const RecordedCall& b);

// The host's settable answers, by the name the file gives them.
enum class HostAnswer { SampleTime, PinCount, QueryPin, PinOperation, BufferStart };

struct SessionRequest {
    enum Kind {
        Create, // main, with the host's callback: a new instance
        DescribeModule, // dispatcher opcode 9
        DescribePin, // opcode 6
        Open, // 0
        Close, // 1
        SampleRate, // 2
        BlockSize, // 3
        QueueEvent, // 7
        Resume, // 8
        Idle, // 10
        Connect, // the host writes a buffer address into a stream pin
        Process, // the process entry
        SetAnswer, // the host changes one of its answers
    };
    Kind kind = Create;
    int line = 0;
    int32_t result = 0; // what the dispatch entry answered

    // DescribeModule (when result != 0): the three texts.
    std::string name;
    std::string identifier;
    std::string aboutText;
    // DescribePin: the index asked; when result != 0, the description.
    int32_t pin = 0; // also Connect's pin
    int32_t direction = 0;
    int32_t dataType = 0;
    bool hasDefault = false;
    std::string defaultText;
    bool hasList = false;
    std::string listText;

    uint32_t numberBits = 0; // SampleRate
    int32_t blockSize = 0; // BlockSize
    // QueueEvent: the record's five fields.
    uint32_t timeStamp = 0;
    int32_t eventKind = 0;
    int32_t param1 = 0;
    int32_t param2 = 0;
    uint32_t param3 = 0;
    // Process: the entry's arguments and the host's sample time of the first
    // frame, which is also its answer to opcode 3 during the call. `repeats`
    // more calls follow with the same frames, samples and calls, each one
    // starting where the one before ended.
    int32_t offset = 0;
    int32_t frames = 0;
    uint32_t time = 0;
    uint32_t repeats = 0;
    std::vector<PinSamples> inputs; // before the call, connected input pins
    std::vector<PinSamples> outputs; // after the call, the other connected pins
    // SetAnswer
    HostAnswer answer = HostAnswer::SampleTime;
    uint32_t answerValue = 0;

    std::vector<RecordedCall> calls; // made during this request, in order
};

struct RecordedSession {
    std::vector<std::string> comments; // the '#' lines of the head, without '#'
    std::vector<SessionRequest> requests;
    // Frames each stream buffer needs: the furthest offset + frames of any
    // process call.
    uint32_t bufferLength = 0;
};

// Frames a replay allocates per stream buffer at most.
constexpr uint32_t LongestSessionBuffer = 1u << 24;

// Reads a whole session; a file that is not one throws InputError naming
// `name`, the line and what is wrong there.
RecordedSession parseSession(std::istream& in, const std::string& name);
RecordedSession readSessionFile(const std::string& path);

// How the file writes things, shared by the writer and the messages.
std::string formatBits(uint32_t bits); // "0x3ba3d70a"
std::string formatDecimal(uint32_t bits); // "0.00499999989", "inf", "-nan"
std::string quoteText(const std::string& text); // "\"a \\\"b\\\"\\n\""
const char* answerName(HostAnswer answer); // "sample-time", ...
uint32_t bitsOfFloat(float value);
float floatOfBits(uint32_t bits);

} // namespace modhost
