#include "session/SessionFile.h"

#include "base/CallNames.h"
#include "base/Errors.h"
#include "base/Excerpt.h"
#include "base/Quoting.h"

#include <sep/abi/DispatchOpcodes.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>

namespace modhost {

const char SessionFileHeader[] = "modhost-session 2";
const char SessionEndLine[] = "end";

bool operator==(const RecordedCall& a, const RecordedCall& b)
{
    return a.opcode == b.opcode && a.index == b.index && a.value == b.value &&
        a.pointer == b.pointer && a.numberBits == b.numberBits;
}

uint32_t bitsOfFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOfBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string formatBits(uint32_t bits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(bits));
    return text;
}

std::string formatDecimal(uint32_t bits)
{
    // The C runtimes of the two targets agree on finite values with %.9g
    // (which reads back exactly) but not on how they spell the others.
    const float value = floatOfBits(bits);
    const bool negative = (bits >> 31) != 0;
    if (std::isnan(value))
        return negative ? "-nan" : "nan";
    if (std::isinf(value))
        return negative ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

namespace {

using Number = RequestNumber;

constexpr RequestNumber signedWord(
    Number::Argument argument, const char* what, int32_t SessionRequest::*field)
{
    return {Number::Signed, argument, what, field, nullptr};
}

constexpr RequestNumber unsignedWord(
    Number::Argument argument, const char* what, uint32_t SessionRequest::*field)
{
    return {Number::Unsigned, argument, what, nullptr, field};
}

constexpr RequestNumber bitsWord(
    Number::Argument argument, const char* what, uint32_t SessionRequest::*field)
{
    return {Number::Bits, argument, what, nullptr, field};
}

constexpr RequestNumber AtWord = {Number::At, Number::NotPassed, "'at'", nullptr, nullptr};

using R = SessionRequest;
using K = RequestKind;

// In the order of SessionRequest::Kind. The words are those of the files
// already written; the call names those of the crash reports.
const RequestKind RequestKinds[] = {
    {R::Create, "create", CallMain, K::Main, 0, false, K::NoRecord, {}, 0},
    {R::DescribeModule, "describe-module", CallDescribeModule, K::Dispatch,
        sep::DispatchDescribeModule, true, K::ModuleInfo, {}, 0},
    {R::DescribePin, "describe-pin", CallDescribePin, K::Dispatch, sep::DispatchDescribePin, true,
        K::PinDescription, {signedWord(Number::Index, "pin", &R::pin)}, 1},
    {R::Open, "open", CallOpen, K::Dispatch, sep::DispatchOpen, true, K::NoRecord, {}, 0},
    {R::Close, "close", CallClose, K::Dispatch, sep::DispatchClose, true, K::NoRecord, {}, 0},
    {R::SampleRate, "sample-rate", CallSampleRate, K::Dispatch, sep::DispatchSetSampleRate, true,
        K::NoRecord, {bitsWord(Number::Float, "sample rate", &R::numberBits)}, 1},
    {R::BlockSize, "block-size", CallBlockSize, K::Dispatch, sep::DispatchSetBlockSize, true,
        K::NoRecord, {signedWord(Number::Value, "block size", &R::blockSize)}, 1},
    {R::QueueEvent, "queue", CallQueueEvent, K::Dispatch, sep::DispatchQueueEvent, true,
        K::EventRecord,
        {unsignedWord(Number::EventTimeStamp, "time stamp", &R::timeStamp),
            signedWord(Number::EventKind, "event kind", &R::eventKind),
            signedWord(Number::EventParam1, "param1", &R::param1),
            signedWord(Number::EventParam2, "param2", &R::param2),
            unsignedWord(Number::EventParam3, "param3", &R::param3)},
        5},
    {R::Resume, "resume", CallResume, K::Dispatch, sep::DispatchResume, true, K::NoRecord, {}, 0},
    {R::Idle, "idle", CallIdle, K::Dispatch, sep::DispatchIsIdle, true, K::NoRecord, {}, 0},
    {R::Connect, "connect", CallConnect, K::Connect, 0, true, K::NoRecord,
        {signedWord(Number::Pin, "pin", &R::pin)}, 1},
    {R::Process, "process", CallProcess, K::Process, 0, false, K::NoRecord,
        {signedWord(Number::Offset, "offset", &R::offset),
            signedWord(Number::Frames, "frames", &R::frames), AtWord,
            unsignedWord(Number::NotPassed, "time", &R::time)},
        4},
    // Its words are the answer's name and value, read and written apart.
    {R::SetAnswer, "host", nullptr, K::SetAnswer, 0, false, K::NoRecord, {}, 0},
};

static_assert(
    sizeof RequestKinds / sizeof RequestKinds[0] == R::SetAnswer + 1, "one row per request kind");

const FilledField ModuleInfoFields[] = {
    {FilledField::Text, "name", nullptr, nullptr, &R::name, nullptr},
    {FilledField::Text, "identifier", nullptr, nullptr, &R::identifier, nullptr},
    {FilledField::Text, "about text", nullptr, nullptr, &R::aboutText, nullptr},
};

const FilledField PinDescriptionFields[] = {
    {FilledField::Signed, "direction", nullptr, &R::direction, nullptr, nullptr},
    {FilledField::Signed, "data type", nullptr, &R::dataType, nullptr, nullptr},
    {FilledField::Text, "name", nullptr, nullptr, &R::name, nullptr},
    {FilledField::KeyedText, "default text", "default", nullptr, &R::defaultText, &R::hasDefault},
    {FilledField::KeyedText, "list text", "list", nullptr, &R::listText, &R::hasList},
};

// A field's value as a difference names it.
std::string fieldText(const FilledField& field, const SessionRequest& request)
{
    switch (field.form) {
    case FilledField::Signed:
        return std::to_string(request.*field.number);
    case FilledField::Text:
        return quoteText(request.*field.text);
    case FilledField::KeyedText:
        break;
    }
    return request.*field.present ? quoteText(request.*field.text) : std::string("not written");
}

uint32_t numberOf(const SessionRequest& request, const RequestNumber& number)
{
    if (number.signedField != nullptr)
        return static_cast<uint32_t>(request.*number.signedField);
    return number.unsignedField != nullptr ? request.*number.unsignedField : 0;
}

void setNumber(SessionRequest& request, const RequestNumber& number, uint32_t value)
{
    if (number.signedField != nullptr)
        request.*number.signedField = static_cast<int32_t>(value);
    else if (number.unsignedField != nullptr)
        request.*number.unsignedField = value;
}

std::string numberText(const SessionRequest& request, const RequestNumber& number)
{
    const uint32_t value = numberOf(request, number);
    switch (number.form) {
    case RequestNumber::Signed:
        return std::to_string(static_cast<int32_t>(value));
    case RequestNumber::Unsigned:
        break;
    case RequestNumber::Bits:
        return formatBits(value);
    case RequestNumber::At:
        return "at";
    }
    return std::to_string(value);
}

template <class T> uint32_t answerBits(T value) { return static_cast<uint32_t>(value); }

} // namespace

const HostAnswerRow HostAnswerRows[5] = {
    {HostAnswer::SampleTime, "sample-time", false,
        [](const sephost::HostAnswers& answers) { return answers.sampleTime; },
        [](sephost::HostAnswers& answers, uint32_t value) { answers.sampleTime = value; }},
    {HostAnswer::PinCount, "pin-count", true,
        [](const sephost::HostAnswers& answers) { return answerBits(answers.pinCount); },
        [](sephost::HostAnswers& answers, uint32_t value) {
            answers.pinCount = static_cast<int32_t>(value);
        }},
    {HostAnswer::QueryPin, "query-pin", false,
        [](const sephost::HostAnswers& answers) { return answerBits(answers.queryPin); },
        [](sephost::HostAnswers& answers, uint32_t value) {
            answers.queryPin = static_cast<intptr_t>(value);
        }},
    {HostAnswer::PinOperation, "pin-operation", false,
        [](const sephost::HostAnswers& answers) { return answerBits(answers.pinOperation); },
        [](sephost::HostAnswers& answers, uint32_t value) {
            answers.pinOperation = static_cast<intptr_t>(value);
        }},
    {HostAnswer::BufferStart, "buffer-start", false,
        [](const sephost::HostAnswers& answers) { return answerBits(answers.bufferStart); },
        [](sephost::HostAnswers& answers, uint32_t value) {
            answers.bufferStart = static_cast<intptr_t>(value);
        }},
};

const HostAnswerRow& hostAnswerRow(HostAnswer answer)
{
    for (const HostAnswerRow& row : HostAnswerRows) {
        if (row.answer == answer)
            return row;
    }
    throw std::logic_error("a host answer without a row");
}

const char* answerName(HostAnswer answer) { return hostAnswerRow(answer).name; }

std::string answerText(HostAnswer answer, uint32_t value)
{
    return hostAnswerRow(answer).isSigned ? std::to_string(static_cast<int32_t>(value))
                                          : std::to_string(value);
}

const RequestKind& requestKind(SessionRequest::Kind kind)
{
    const RequestKind& row = RequestKinds[kind];
    if (row.kind != kind)
        throw std::logic_error("the request kinds' rows are out of order");
    return row;
}

const RequestKind* requestKindOfWord(const std::string& word)
{
    for (const RequestKind& row : RequestKinds) {
        if (word == row.word)
            return &row;
    }
    return nullptr;
}

const RequestKind* requestKindOfOpcode(int32_t opcode)
{
    for (const RequestKind& row : RequestKinds) {
        if (row.delivery == RequestKind::Dispatch && row.opcode == opcode)
            return &row;
    }
    return nullptr;
}

std::string requestWords(const SessionRequest& request)
{
    const RequestKind& kind = requestKind(request.kind);
    std::string words = kind.word;
    for (size_t i = 0; i < kind.numberCount; ++i)
        words += " " + numberText(request, kind.numbers[i]);
    return words;
}

std::string requestLine(const SessionRequest& request)
{
    const RequestKind& kind = requestKind(request.kind);
    if (kind.delivery == RequestKind::SetAnswer)
        return std::string(kind.word) + " " + answerName(request.answer) + " " +
            answerText(request.answer, request.answerValue);
    std::string line = requestWords(request);
    if (!kind.answered || request.result == 0)
        return line;
    line += " = " + std::to_string(request.result);
    const FilledFields fields = filledFields(kind.record);
    for (const FilledField* field = fields.begin; field != fields.end; ++field) {
        if (field->form == FilledField::Signed)
            line += " " + std::to_string(request.*field->number);
        else if (field->form == FilledField::Text)
            line += " " + quoteText(request.*field->text);
        else if (request.*field->present)
            line += std::string(" ") + field->key + " " + quoteText(request.*field->text);
    }
    return line;
}

SessionRequest requestOf(
    const RequestKind& kind, const sephost::HostRequest& request, int32_t result)
{
    SessionRequest made;
    made.kind = kind.kind;
    made.result = result;
    sep::EventRecord event{};
    if (kind.record == RequestKind::EventRecord)
        std::memcpy(&event, reinterpret_cast<const void*>(request.pointer), sizeof event);
    // By RequestNumber::Argument.
    const uint32_t arguments[] = {0, static_cast<uint32_t>(request.index),
        static_cast<uint32_t>(request.value), bitsOfFloat(request.number), event.timeStamp,
        static_cast<uint32_t>(event.kind), static_cast<uint32_t>(event.param1),
        static_cast<uint32_t>(event.param2), static_cast<uint32_t>(event.param3),
        static_cast<uint32_t>(request.pin), static_cast<uint32_t>(request.offset),
        static_cast<uint32_t>(request.frames)};
    static_assert(
        sizeof arguments / sizeof arguments[0] == RequestNumber::Frames + 1, "one per argument");
    for (size_t i = 0; i < kind.numberCount; ++i)
        setNumber(made, kind.numbers[i], arguments[kind.numbers[i].argument]);
    if (result != 0)
        readFilledRecord(made, kind, request.pointer);
    return made;
}

DispatchArguments dispatchArguments(const SessionRequest& request)
{
    const RequestKind& kind = requestKind(request.kind);
    uint32_t passed[RequestNumber::Frames + 1] = {}; // by RequestNumber::Argument
    for (size_t i = 0; i < kind.numberCount; ++i)
        passed[kind.numbers[i].argument] = numberOf(request, kind.numbers[i]);
    DispatchArguments arguments;
    arguments.index = static_cast<int32_t>(passed[RequestNumber::Index]);
    arguments.value = static_cast<int32_t>(passed[RequestNumber::Value]);
    arguments.number = floatOfBits(passed[RequestNumber::Float]);
    arguments.event = {passed[RequestNumber::EventTimeStamp],
        static_cast<int32_t>(passed[RequestNumber::EventKind]),
        static_cast<int32_t>(passed[RequestNumber::EventParam1]),
        static_cast<int32_t>(passed[RequestNumber::EventParam2]),
        static_cast<intptr_t>(passed[RequestNumber::EventParam3])};
    return arguments;
}

namespace {

std::string textOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

} // namespace

void readFilledRecord(SessionRequest& request, const RequestKind& kind, intptr_t pointer)
{
    if (kind.record == RequestKind::ModuleInfo) {
        const auto* info = reinterpret_cast<const sep::ModuleInfo*>(pointer);
        request.name = textOf(info->name);
        request.identifier = textOf(info->identifier);
        request.aboutText = textOf(info->aboutText);
    } else if (kind.record == RequestKind::PinDescription) {
        const auto* description = reinterpret_cast<const sep::PinDescription*>(pointer);
        request.direction = description->direction;
        request.dataType = description->dataType;
        request.name = textOf(description->name);
        request.hasDefault = description->defaultText != nullptr;
        request.defaultText = textOf(description->defaultText);
        request.hasList = description->listText != nullptr;
        request.listText = textOf(description->listText);
    }
}

std::string filledRecordDifference(const SessionRequest& got, const SessionRequest& expected)
{
    const FilledFields fields = filledFields(requestKind(expected.kind).record);
    for (const FilledField* field = fields.begin; field != fields.end; ++field) {
        // The texts as written tell the values apart, absence included.
        const std::string gotText = fieldText(*field, got);
        const std::string expectedText = fieldText(*field, expected);
        if (gotText != expectedText)
            return std::string("the ") + field->what + " is " + gotText + "; the session's is " +
                expectedText;
    }
    return std::string();
}

bool interleavesInstances(const RecordedSession& session)
{
    std::set<int32_t> alive;
    for (const SessionRequest& request : session.requests) {
        if (request.kind == SessionRequest::Create) {
            alive.insert(request.instance);
            if (alive.size() > 1)
                return true;
        } else if (request.kind == SessionRequest::Close) {
            alive.erase(request.instance);
        }
    }
    return false;
}

FilledFields filledFields(RequestKind::Record record)
{
    switch (record) {
    case RequestKind::ModuleInfo:
        return {std::begin(ModuleInfoFields), std::end(ModuleInfoFields)};
    case RequestKind::PinDescription:
        return {std::begin(PinDescriptionFields), std::end(PinDescriptionFields)};
    case RequestKind::NoRecord:
    case RequestKind::EventRecord:
        break;
    }
    return {nullptr, nullptr};
}

} // namespace modhost
