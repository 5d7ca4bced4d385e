#include "session/SessionFile.h"

#include "base/Errors.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>

namespace modhost {

const char SessionFileHeader[] = "modhost-session 1";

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

std::string quoteText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char* answerName(HostAnswer answer)
{
    switch (answer) {
    case HostAnswer::SampleTime:
        return "sample-time";
    case HostAnswer::PinCount:
        return "pin-count";
    case HostAnswer::QueryPin:
        return "query-pin";
    case HostAnswer::PinOperation:
        return "pin-operation";
    case HostAnswer::BufferStart:
        return "buffer-start";
    }
    return "?";
}

namespace {

struct Token {
    std::string text;
    bool quoted;
};

class LineReader {
public:
    LineReader(const std::string& name, int line)
        : name(name)
        , line(line)
    {
    }

    [[noreturn]] void fail(const std::string& what) const
    {
        throw InputError(name + ":" + std::to_string(line) + ": " + what);
    }

    // Words and quoted texts; ';' outside a text starts a comment.
    std::vector<Token> split(const std::string& text) const
    {
        std::vector<Token> tokens;
        size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
                continue;
            }
            if (c == ';')
                break;
            if (c != '"') {
                const size_t end = text.find_first_of(" \t\r;\"", i);
                tokens.push_back(
                    {text.substr(i, end == std::string::npos ? std::string::npos : end - i),
                        false});
                i = end == std::string::npos ? text.size() : end;
                continue;
            }
            std::string value;
            for (++i;; ++i) {
                if (i >= text.size())
                    fail("a text has no closing '\"'");
                if (text[i] == '"')
                    break;
                if (text[i] != '\\') {
                    value += text[i];
                    continue;
                }
                if (++i >= text.size())
                    fail("a text ends in '\\'");
                if (text[i] == 'n') {
                    value += '\n';
                } else if (text[i] == '"' || text[i] == '\\') {
                    value += text[i];
                } else if (text[i] == 'x' && i + 2 < text.size() &&
                    std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                    value += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    fail(std::string("unknown escape '\\") + text[i] + "' in a text");
                }
            }
            ++i;
            tokens.push_back({value, true});
        }
        return tokens;
    }

    uint32_t unsignedNumber(
        const Token& token, const char* what, uint32_t largest = 0xFFFFFFFFu) const
    {
        const std::string& text = token.text;
        if (token.quoted || text.empty() || text.size() > 10 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            fail(std::string(what) + ": '" + text + "' is not a decimal number");
        const unsigned long long value = std::stoull(text);
        if (value > largest)
            fail(std::string(what) + ": " + text + " is above " + std::to_string(largest));
        return static_cast<uint32_t>(value);
    }

    int32_t signedNumber(const Token& token, const char* what) const
    {
        const bool negative = !token.quoted && !token.text.empty() && token.text[0] == '-';
        const uint32_t magnitude =
            unsignedNumber({negative ? token.text.substr(1) : token.text, token.quoted}, what,
                negative ? 0x80000000u : 0x7FFFFFFFu);
        return negative ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
    }

    uint32_t bits(const Token& token, const char* what) const
    {
        const std::string& text = token.text;
        if (token.quoted || text.size() != 10 || text.compare(0, 2, "0x") != 0 ||
            text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
            fail(std::string(what) + ": '" + text + "' is not float bits (0x and 8 hex digits)");
        return static_cast<uint32_t>(std::stoul(text.substr(2), nullptr, 16));
    }

private:
    const std::string& name;
    int line;
};

const std::map<std::string, SessionRequest::Kind>& requestWords()
{
    static const std::map<std::string, SessionRequest::Kind> words = {
        {"create", SessionRequest::Create},
        {"describe-module", SessionRequest::DescribeModule},
        {"describe-pin", SessionRequest::DescribePin},
        {"open", SessionRequest::Open},
        {"close", SessionRequest::Close},
        {"sample-rate", SessionRequest::SampleRate},
        {"block-size", SessionRequest::BlockSize},
        {"queue", SessionRequest::QueueEvent},
        {"resume", SessionRequest::Resume},
        {"idle", SessionRequest::Idle},
        {"connect", SessionRequest::Connect},
        {"process", SessionRequest::Process},
        {"host", SessionRequest::SetAnswer},
    };
    return words;
}

// The parser's view of one instance while its requests are read.
struct InstanceState {
    bool alive = false;
    std::set<int32_t> connected;
};

class Parser {
public:
    Parser(const std::string& name)
        : name(name)
    {
    }

    RecordedSession run(std::istream& in)
    {
        std::string text;
        if (!std::getline(in, text))
            LineReader(name, 1).fail(
                "empty file: a session starts with \"" + std::string(SessionFileHeader) + "\"");
        line = 1;
        readHeader(text);
        bool head = true;
        while (std::getline(in, text)) {
            ++line;
            if (head && !text.empty() && text[0] == '#') {
                session.comments.push_back(text.substr(1));
                continue;
            }
            head = false;
            const LineReader reader(name, line);
            const std::vector<Token> tokens =
                reader.split(text.size() > 0 && text[0] == '#' ? std::string() : text);
            if (!tokens.empty())
                readLine(reader, tokens);
        }
        if (in.bad())
            LineReader(name, line).fail("the file cannot be read to its end");
        finishProcess();
        if (session.requests.empty())
            LineReader(name, line).fail("the session holds no request");
        return session;
    }

private:
    void readHeader(const std::string& text)
    {
        const LineReader reader(name, 1);
        const std::vector<Token> tokens = reader.split(text);
        if (tokens.size() != 2 || tokens[0].text != "modhost-session" || tokens[0].quoted)
            reader.fail("not a session file: the first line must be \"" +
                std::string(SessionFileHeader) + "\"");
        const uint32_t version = reader.unsignedNumber(tokens[1], "format version");
        if (version != SessionFormatVersion)
            reader.fail("format version " + std::to_string(version) +
                " is not one this modhost reads (" + std::to_string(SessionFormatVersion) + ")");
    }

    // `= R` after `fixed` words, or nothing (R is 0).
    int32_t result(
        const LineReader& reader, const std::vector<Token>& tokens, size_t fixed, size_t& next)
    {
        next = fixed;
        if (tokens.size() > fixed && tokens[fixed].text == "=" && !tokens[fixed].quoted) {
            if (tokens.size() == fixed + 1)
                reader.fail("'=' needs the answer after it");
            next = fixed + 2;
            return reader.signedNumber(tokens[fixed + 1], "answer");
        }
        return 0;
    }

    void expectCount(const LineReader& reader, const std::vector<Token>& tokens, size_t count)
    {
        if (tokens.size() != count)
            reader.fail("'" + tokens[0].text + "' takes " + std::to_string(count - 1) + " word" +
                (count == 2 ? "" : "s") + " here, not " + std::to_string(tokens.size() - 1));
    }

    SessionRequest& current(const LineReader& reader, const std::string& what)
    {
        if (session.requests.empty())
            reader.fail("'" + what + "' before any request");
        return session.requests.back();
    }

    void readLine(const LineReader& reader, const std::vector<Token>& tokens)
    {
        const std::string& word = tokens[0].text;
        if (tokens[0].quoted)
            reader.fail("a line starts with a word, not a text");
        if (word == "in" || word == "out") {
            readSamples(reader, tokens, word == "in");
            return;
        }
        if (word == "call") {
            readCall(reader, tokens);
            return;
        }
        if (word == "again") {
            expectCount(reader, tokens, 2);
            SessionRequest& request = current(reader, word);
            if (request.kind != SessionRequest::Process)
                reader.fail("'again' repeats a process call and follows one");
            finishProcess();
            const uint32_t more = reader.unsignedNumber(tokens[1], "again");
            if (more == 0)
                reader.fail("'again' needs a count of at least 1");
            if (request.repeats > 0xFFFFFFFFu - more)
                reader.fail("'again' repeats a process call more than 2^32 times");
            request.repeats += more;
            return;
        }
        const auto kind = requestWords().find(word);
        if (kind == requestWords().end())
            reader.fail("unknown line '" + word + "'");
        finishProcess();
        SessionRequest request;
        request.kind = kind->second;
        request.line = line;
        if (request.kind != SessionRequest::Create && !instance.alive)
            reader.fail("'" + word + "' with no instance: create one first");
        size_t next = 0;
        switch (request.kind) {
        case SessionRequest::Create:
            expectCount(reader, tokens, 1);
            if (instance.alive)
                reader.fail("'create' while an instance is alive: close it first");
            instance = InstanceState();
            instance.alive = true;
            break;
        case SessionRequest::DescribeModule:
            request.result = result(reader, tokens, 1, next);
            if (request.result != 0) {
                expectCount(reader, tokens, next + 3);
                request.name = text(reader, tokens[next], "module name");
                request.identifier = text(reader, tokens[next + 1], "identifier");
                request.aboutText = text(reader, tokens[next + 2], "about text");
            } else {
                expectCount(reader, tokens, next);
            }
            break;
        case SessionRequest::DescribePin:
            if (tokens.size() < 2)
                reader.fail("'describe-pin' needs the pin index");
            request.pin = reader.signedNumber(tokens[1], "pin");
            request.result = result(reader, tokens, 2, next);
            if (request.result != 0)
                readDescription(reader, tokens, next, request);
            else
                expectCount(reader, tokens, next);
            break;
        case SessionRequest::Open:
        case SessionRequest::Close:
        case SessionRequest::Resume:
        case SessionRequest::Idle:
            request.result = result(reader, tokens, 1, next);
            expectCount(reader, tokens, next);
            if (request.kind == SessionRequest::Close)
                instance.alive = false;
            break;
        case SessionRequest::SampleRate:
            if (tokens.size() < 2)
                reader.fail("'sample-rate' needs the rate's float bits");
            request.numberBits = reader.bits(tokens[1], "sample rate");
            request.result = result(reader, tokens, 2, next);
            expectCount(reader, tokens, next);
            break;
        case SessionRequest::BlockSize:
            if (tokens.size() < 2)
                reader.fail("'block-size' needs the size");
            request.blockSize = reader.signedNumber(tokens[1], "block size");
            request.result = result(reader, tokens, 2, next);
            expectCount(reader, tokens, next);
            break;
        case SessionRequest::QueueEvent:
            if (tokens.size() < 6)
                reader.fail("'queue' needs the time stamp, kind and three parameters");
            request.timeStamp = reader.unsignedNumber(tokens[1], "time stamp");
            request.eventKind = reader.signedNumber(tokens[2], "event kind");
            request.param1 = reader.signedNumber(tokens[3], "param1");
            request.param2 = reader.signedNumber(tokens[4], "param2");
            request.param3 = reader.unsignedNumber(tokens[5], "param3");
            // The host never hands a module an address to call.
            if (request.eventKind == 3 && request.param3 != 0)
                reader.fail("a deferred-call event (kind 3) with param3 " +
                    std::to_string(request.param3) +
                    ": a session does not hand addresses to a module");
            request.result = result(reader, tokens, 6, next);
            expectCount(reader, tokens, next);
            break;
        case SessionRequest::Connect:
            if (tokens.size() < 2)
                reader.fail("'connect' needs the pin index");
            request.pin = reader.signedNumber(tokens[1], "pin");
            request.result = result(reader, tokens, 2, next);
            expectCount(reader, tokens, next);
            if (request.result != 0)
                instance.connected.insert(request.pin);
            break;
        case SessionRequest::Process:
            expectCount(reader, tokens, 5);
            request.offset = reader.signedNumber(tokens[1], "offset");
            request.frames = reader.signedNumber(tokens[2], "frames");
            if (tokens[3].text != "at" || tokens[3].quoted)
                reader.fail("'process OFFSET FRAMES at TIME': 'at' is missing");
            request.time = reader.unsignedNumber(tokens[4], "time");
            if (request.frames > 0) {
                if (request.offset < 0)
                    reader.fail(
                        "offset " + std::to_string(request.offset) + " lies before the buffers");
                const uint64_t end =
                    static_cast<uint64_t>(request.offset) + static_cast<uint64_t>(request.frames);
                if (end > LongestSessionBuffer)
                    reader.fail("offset + frames is " + std::to_string(end) +
                        "; replay's buffers hold at most " + std::to_string(LongestSessionBuffer) +
                        " frames");
                if (end > session.bufferLength)
                    session.bufferLength = static_cast<uint32_t>(end);
            }
            openProcess = true;
            break;
        case SessionRequest::SetAnswer: {
            expectCount(reader, tokens, 3);
            static const std::map<std::string, HostAnswer> names = {
                {"sample-time", HostAnswer::SampleTime},
                {"pin-count", HostAnswer::PinCount},
                {"query-pin", HostAnswer::QueryPin},
                {"pin-operation", HostAnswer::PinOperation},
                {"buffer-start", HostAnswer::BufferStart},
            };
            const auto found = names.find(tokens[1].text);
            if (found == names.end() || tokens[1].quoted)
                reader.fail("'host' sets sample-time, pin-count, query-pin, pin-operation or "
                            "buffer-start, not '" +
                    tokens[1].text + "'");
            request.answer = found->second;
            // Answers are 32-bit; pin-count is read as signed, the others as unsigned.
            request.answerValue = request.answer == HostAnswer::PinCount
                ? static_cast<uint32_t>(reader.signedNumber(tokens[2], "pin count"))
                : reader.unsignedNumber(tokens[2], answerName(request.answer));
            break;
        }
        }
        session.requests.push_back(request);
    }

    std::string text(const LineReader& reader, const Token& token, const char* what)
    {
        if (!token.quoted)
            reader.fail(std::string(what) + " must be a text in quotes, not '" + token.text + "'");
        return token.text;
    }

    // DIRECTION TYPE NAME [default TEXT] [list TEXT]
    void readDescription(const LineReader& reader, const std::vector<Token>& tokens, size_t next,
        SessionRequest& request)
    {
        if (tokens.size() < next + 3)
            reader.fail("'describe-pin' answered 1 needs the direction, data type and name");
        request.direction = reader.signedNumber(tokens[next], "direction");
        request.dataType = reader.signedNumber(tokens[next + 1], "data type");
        request.name = text(reader, tokens[next + 2], "pin name");
        for (size_t i = next + 3; i < tokens.size(); i += 2) {
            const std::string& key = tokens[i].text;
            if (i + 1 >= tokens.size() || (key != "default" && key != "list") || tokens[i].quoted)
                reader.fail(
                    "after the pin's name come 'default TEXT' and 'list TEXT', not '" + key + "'");
            if (key == "default") {
                request.hasDefault = true;
                request.defaultText = text(reader, tokens[i + 1], "default text");
            } else {
                request.hasList = true;
                request.listText = text(reader, tokens[i + 1], "list text");
            }
        }
    }

    void readSamples(const LineReader& reader, const std::vector<Token>& tokens, bool input)
    {
        if (!openProcess)
            reader.fail("'" + tokens[0].text + "' samples belong right after a process call");
        SessionRequest& request = session.requests.back();
        if (tokens.size() != 3 && tokens.size() != 4)
            reader.fail("'" + tokens[0].text + " PIN BITS [xCOUNT]'");
        const int32_t pin = reader.signedNumber(tokens[1], "pin");
        if (instance.connected.count(pin) == 0)
            reader.fail("samples of pin " + std::to_string(pin) + ", which is not connected");
        SampleRun run{reader.bits(tokens[2], "sample"), 1};
        if (tokens.size() == 4) {
            if (tokens[3].quoted || tokens[3].text.size() < 2 || tokens[3].text[0] != 'x')
                reader.fail("a run's length is written xCOUNT, not '" + tokens[3].text + "'");
            run.count = reader.unsignedNumber({tokens[3].text.substr(1), false}, "run length");
            if (run.count == 0)
                reader.fail("a run of 0 samples");
        }
        std::vector<PinSamples>& own = input ? request.inputs : request.outputs;
        const std::vector<PinSamples>& other = input ? request.outputs : request.inputs;
        for (const PinSamples& samples : other) {
            if (samples.pin == pin)
                reader.fail("pin " + std::to_string(pin) +
                    " has both in and out samples in one process call");
        }
        if (own.empty() || own.back().pin != pin) {
            for (const PinSamples& samples : own) {
                if (samples.pin == pin)
                    reader.fail("the samples of pin " + std::to_string(pin) +
                        " are split by another pin's");
            }
            own.push_back({pin, {}});
        }
        uint64_t total = run.count;
        for (const SampleRun& earlier : own.back().runs)
            total += earlier.count;
        if (total > static_cast<uint64_t>(request.frames < 0 ? 0 : request.frames))
            reader.fail("pin " + std::to_string(pin) + " has more samples than the " +
                std::to_string(request.frames) + " frames of its process call");
        own.back().runs.push_back(run);
    }

    void readCall(const LineReader& reader, const std::vector<Token>& tokens)
    {
        SessionRequest& request = current(reader, "call");
        if (request.kind == SessionRequest::SetAnswer)
            reader.fail("a call belongs to a request of the module, not to 'host'");
        expectCount(reader, tokens, 6);
        RecordedCall call{};
        call.opcode = reader.signedNumber(tokens[1], "opcode");
        call.index = reader.signedNumber(tokens[2], "index");
        call.value = reader.signedNumber(tokens[3], "value");
        call.pointer = reader.unsignedNumber(tokens[4], "pointer");
        call.numberBits = reader.bits(tokens[5], "float");
        call.line = line;
        request.calls.push_back(call);
    }

    // Every connected pin has exactly the frames of the process call.
    void finishProcess()
    {
        if (!openProcess)
            return;
        openProcess = false;
        const SessionRequest& request = session.requests.back();
        if (request.frames <= 0)
            return;
        std::set<int32_t> seen;
        for (const std::vector<PinSamples>* side : {&request.inputs, &request.outputs}) {
            for (const PinSamples& samples : *side) {
                uint64_t total = 0;
                for (const SampleRun& run : samples.runs)
                    total += run.count;
                if (total != static_cast<uint64_t>(request.frames))
                    LineReader(name, request.line)
                        .fail("pin " + std::to_string(samples.pin) + " has " +
                            std::to_string(total) + " samples for this process call of " +
                            std::to_string(request.frames) + " frames");
                seen.insert(samples.pin);
            }
        }
        for (const int32_t pin : instance.connected) {
            if (seen.count(pin) == 0)
                LineReader(name, request.line)
                    .fail(
                        "this process call has no samples of connected pin " + std::to_string(pin));
        }
    }

    const std::string& name;
    RecordedSession session;
    InstanceState instance;
    bool openProcess = false;
    int line = 0;
};

} // namespace

RecordedSession parseSession(std::istream& in, const std::string& name)
{
    return Parser(name).run(in);
}

RecordedSession readSessionFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw InputError(path + ": cannot be opened: " + std::strerror(errno));
    return parseSession(file, path);
}

} // namespace modhost
