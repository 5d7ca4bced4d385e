// A recorded session: every request a host made of a module, in order, with
// what went in (settings, events, input samples, the host's answers) and
// what came back (answers, output samples, the module's calls to the host);
// of one instance at a time, or of two alive at once, interleaved.
// `modhost record` writes it, `modhost replay` plays it against a library.
//
// The file is line-oriented text, the same bytes on every target. Floats
// are written as their bits in hex; the decimal after ';' is for people and
// is never read. The README describes every line.
#pragma once

#include "host/HostInstance.h"

#include <sep/abi/Events.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

// Format 2 ends with an end line; format 1, written before it, has none and
// is still read.
constexpr int SessionFormatVersion = 2;
constexpr int OldestSessionFormat = 1;
// The first line of every session file written now, and its last.
extern const char SessionFileHeader[];
extern const char SessionEndLine[];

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
    // The instance the request goes to, a Create's the one it makes. A
    // file numbers its instances from 1 in the order of their creates; a
    // session made in memory may number them as it likes (a Create under a
    // number alive makes a new instance in its place), and is written
    // numbered as a file is. At most MostLiveInstances are alive at once.
    int32_t instance = 1;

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

// The session format, one row per request kind: the word its line starts
// with, the numbers after it and the record whose contents follow a non-zero
// answer (how it is read and written), how the host makes the request (how
// it is recorded and replayed) and how crash reports name it. The parser,
// the recorder and the replayer all go by this table.
//
// A request line: WORD NUMBER... [= ANSWER [FILLED...]], FILLED being the
// record's fields; `host` lines are NAME VALUE instead (the host's answers,
// below).
struct RequestNumber {
    enum Form : uint8_t {
        Signed, // decimal, 32-bit signed
        Unsigned, // decimal, 32-bit unsigned
        Bits, // a float's bits in hex
        At, // the word "at"; no number
    };
    // Where the number goes when the host makes the request.
    enum Argument : uint8_t {
        NotPassed, // no argument: a process call's time is the host's sample time
        Index, // the dispatch entry's index
        Value, // its value
        Float, // its float, as bits
        EventTimeStamp, // the fields of the event record its pointer gives
        EventKind,
        EventParam1,
        EventParam2,
        EventParam3,
        Pin, // the stream pin connected
        Offset, // the process entry's offset
        Frames, // and its frames
    };
    Form form;
    Argument argument;
    const char* what; // in messages: "pin", "time stamp"
    int32_t SessionRequest::*signedField; // Signed
    uint32_t SessionRequest::*unsignedField; // Unsigned, Bits
};

struct RequestKind {
    enum Delivery : uint8_t {
        Main, // main, with the host's callback
        Dispatch, // the dispatch entry, with `opcode`
        Connect, // the host writes a buffer address into a stream pin
        Process, // the process entry
        SetAnswer, // nothing reaches the module
    };
    // What the dispatch entry's pointer gives: a record of the host's, or
    // one the module fills in, whose contents the line holds after a
    // non-zero answer.
    enum Record : uint8_t { NoRecord, EventRecord, ModuleInfo, PinDescription };

    SessionRequest::Kind kind;
    const char* word; // in files, and in replay's differences
    // The request in crash reports; a literal, as the fault handler reads
    // it. Null for `host`, which reaches no module.
    const char* callName;
    Delivery delivery;
    int32_t opcode; // Dispatch: the dispatcher opcode
    bool answered; // "= ANSWER" may follow the numbers
    Record record;
    RequestNumber numbers[5];
    size_t numberCount;
};

const RequestKind& requestKind(SessionRequest::Kind kind);
// The kind a line's first word names; null for a word that names none.
const RequestKind* requestKindOfWord(const std::string& word);
// The kind a dispatcher opcode makes; null for an opcode no line holds.
const RequestKind* requestKindOfOpcode(int32_t opcode);

// A field of a record the module filled in, as the line holds it after the
// answer: a number, a text, or a text that may be missing, written after
// its key.
struct FilledField {
    enum Form { Signed, Text, KeyedText };
    Form form;
    const char* what; // "name", "default text"
    const char* key; // KeyedText: "default"
    int32_t SessionRequest::*number;
    std::string SessionRequest::*text;
    bool SessionRequest::*present;
};

struct FilledFields {
    const FilledField* begin;
    const FilledField* end;
    size_t size() const { return static_cast<size_t>(end - begin); }
};

// The fields a record of the kind holds after a non-zero answer, in file
// order; none for a kind whose record the module does not fill in.
FilledFields filledFields(RequestKind::Record record);

// The request's line as a file holds it, comment left out; a process
// call's samples, repeats and calls are lines of their own.
std::string requestLine(const SessionRequest& request);
// The request's word and numbers: how a replay names it.
std::string requestWords(const SessionRequest& request);

// The request a host made, as its line holds it: the numbers from the
// arguments, the contents of the record the module filled in when the
// answer is not 0. Dispatch, Connect and Process kinds; a process call's
// time is the caller's to set.
SessionRequest requestOf(
    const RequestKind& kind, const sephost::HostRequest& request, int32_t result);

// The dispatch entry's arguments for a request, the opposite way; the
// pointer is the caller's (the address of `event` for a request that hands
// an event).
struct DispatchArguments {
    int32_t index = 0;
    int32_t value = 0;
    float number = 0.0f;
    sep::EventRecord event{};
};
DispatchArguments dispatchArguments(const SessionRequest& request);

// What the module filled in at `pointer` (a record of the kind's), into the
// fields the line holds after the answer.
void readFilledRecord(SessionRequest& request, const RequestKind& kind, intptr_t pointer);

// The first field, in file order, of the record the module filled in where
// `got` differs from the session's `expected`: "the name is \"a\"; the
// session's is \"b\"". Empty when they agree.
std::string filledRecordDifference(const SessionRequest& got, const SessionRequest& expected);

// The host's answers a session sets, one row each, in the order a recording
// writes them.
struct HostAnswerRow {
    HostAnswer answer;
    const char* name; // in files
    bool isSigned; // compared, written and read as a signed number
    uint32_t (*get)(const sephost::HostAnswers& answers);
    void (*set)(sephost::HostAnswers& answers, uint32_t value);
};
extern const HostAnswerRow HostAnswerRows[5];
const HostAnswerRow& hostAnswerRow(HostAnswer answer);

// How many instances a session may have alive at once: a second one,
// created while the first is alive, is driven interleaved with it.
constexpr int32_t MostLiveInstances = 2;

struct RecordedSession {
    int version = SessionFormatVersion; // of the file's format
    std::vector<std::string> comments; // the '#' lines of the head, without '#'
    std::vector<SessionRequest> requests;
    // Frames each stream buffer needs: the furthest offset + frames of any
    // process call.
    uint32_t bufferLength = 0;
};

// Whether two instances of the session are ever alive at once.
bool interleavesInstances(const RecordedSession& session);

// How the file writes things, shared by the writer and the messages.
std::string formatBits(uint32_t bits); // "0x3ba3d70a"
std::string formatDecimal(uint32_t bits); // "0.00499999989", "inf", "-nan"
const char* answerName(HostAnswer answer); // "sample-time", ...
std::string answerText(HostAnswer answer, uint32_t value); // "-1" for a pin count, else unsigned
uint32_t bitsOfFloat(float value);
float floatOfBits(uint32_t bits);

} // namespace modhost
