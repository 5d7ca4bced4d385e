#include "session/SessionParser.h"

#include "base/Errors.h"
#include "base/Excerpt.h"

#include <sep/abi/DispatchOpcodes.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

namespace modhost {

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
                const size_t length = (end == std::string::npos ? text.size() : end) - i;
                if (length > LongestSessionWord)
                    fail("a word of " + std::to_string(length) + " bytes, longer than any of " +
                        "a session (" + std::to_string(LongestSessionWord) + "): '" +
                        excerpt(text.substr(i, length)) + "'");
                tokens.push_back({text.substr(i, length), false});
                i += length;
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
                    fail("unknown escape '\\" + excerpt(std::string(1, text[i])) + "' in a text");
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
            fail(std::string(what) + ": '" + excerpt(text) + "' is not a decimal number");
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
            fail(std::string(what) + ": '" + excerpt(text) +
                "' is not float bits (0x and 8 hex digits)");
        return static_cast<uint32_t>(std::stoul(text.substr(2), nullptr, 16));
    }

private:
    const std::string& name;
    int line;
};

// The file's lines, each at most LongestSessionLine bytes, without their
// line feeds; a control byte outside a comment (which a recording never
// writes: its texts escape them) ends the reading with its line named.
class LineSource {
public:
    LineSource(std::istream& in, const std::string& name)
        : in(in)
        , name(name)
    {
    }

    bool next(std::string& text)
    {
        text.clear();
        ++number;
        bool any = false;
        bool comment = false;
        for (;;) {
            if (position == filled && !refill())
                return any;
            any = true;
            const char* start = buffer + position;
            const char* end = static_cast<const char*>(
                std::memchr(start, '\n', static_cast<size_t>(filled - position)));
            const size_t length = end != nullptr ? static_cast<size_t>(end - start)
                                                 : static_cast<size_t>(filled - position);
            if (text.size() + length > LongestSessionLine)
                LineReader(name, number)
                    .fail("the line is longer than " + std::to_string(LongestSessionLine) +
                        " bytes, which no session holds");
            for (size_t i = 0; i < length; ++i) {
                const unsigned char byte = static_cast<unsigned char>(start[i]);
                if (byte == ';' || (text.empty() && i == 0 && byte == '#'))
                    comment = true;
                if (!comment && byte < 0x20 && byte != '\t' && byte != '\r') {
                    char shown[8];
                    std::snprintf(shown, sizeof shown, "0x%02x", byte);
                    LineReader(name, number)
                        .fail(std::string("a control byte ") + shown + " at column " +
                            std::to_string(text.size() + i + 1) + ", which no session holds");
                }
            }
            text.append(start, length);
            position += static_cast<std::streamsize>(length);
            if (end != nullptr) {
                ++position;
                return true;
            }
        }
    }

private:
    bool refill()
    {
        in.read(buffer, sizeof buffer);
        filled = in.gcount();
        position = 0;
        if (in.bad())
            LineReader(name, number).fail("the file cannot be read to its end");
        return filled > 0;
    }

    std::istream& in;
    const std::string& name;
    int number = 0;
    char buffer[1 << 16];
    std::streamsize filled = 0;
    std::streamsize position = 0;
};

// The parser's view of one instance while its requests are read.
struct InstanceState {
    bool alive = false;
    std::set<int32_t> connected;
};

// "instance 2", as messages name an instance.
std::string instanceText(size_t number) { return "instance " + std::to_string(number); }

class Parser {
public:
    Parser(const std::string& name)
        : name(name)
    {
    }

    RecordedSession run(std::istream& in)
    {
        LineSource source(in, name);
        std::string text;
        if (!source.next(text))
            LineReader(name, 1).fail(
                "empty file: a session starts with \"" + std::string(SessionFileHeader) + "\"");
        line = 1;
        readHeader(text);
        bool head = true;
        while (source.next(text)) {
            ++line;
            if (head && !text.empty() && text[0] == '#') {
                session.comments.push_back(text.substr(1));
                continue;
            }
            head = false;
            const LineReader reader(name, line);
            const bool comment = !text.empty() && text[0] == '#';
            const std::vector<Token> tokens = comment ? std::vector<Token>() : reader.split(text);
            if (tokens.empty())
                continue;
            if (ended)
                reader.fail("'" + excerpt(tokens[0].text) + "' after the end line");
            readLine(reader, tokens);
        }
        finishProcess();
        if (session.requests.empty())
            LineReader(name, line).fail("the session holds no request");
        if (version >= SessionFormatVersion && !ended)
            LineReader(name, line)
                .fail("the session stops here, without its end line: the file "
                      "was cut short");
        session.version = version;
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
        version = static_cast<int>(reader.unsignedNumber(tokens[1], "format version", 1000));
        if (version < OldestSessionFormat || version > SessionFormatVersion)
            reader.fail("format version " + std::to_string(version) +
                " is not one this modhost reads (" + std::to_string(OldestSessionFormat) + " to " +
                std::to_string(SessionFormatVersion) + ")");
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

    SessionRequest& lastRequest(const LineReader& reader, const std::string& what)
    {
        if (session.requests.empty())
            reader.fail("'" + what + "' before any request");
        if (!requestOpen)
            reader.fail("'" + what +
                "' after an 'instance' line: it belongs right after the "
                "request it is of");
        return session.requests.back();
    }

    void readLine(const LineReader& reader, const std::vector<Token>& tokens)
    {
        const std::string& word = tokens[0].text;
        if (tokens[0].quoted)
            reader.fail("a line starts with a word, not a text");
        if (tokens[0].text == SessionEndLine) {
            if (version < SessionFormatVersion)
                reader.fail("'end' in a session of format " + std::to_string(version) +
                    ", which has no end line");
            expectCount(reader, tokens, 1);
            finishProcess();
            ended = true;
            return;
        }
        if (word == "in" || word == "out") {
            readSamples(reader, tokens, word == "in");
            return;
        }
        if (word == "call") {
            readCall(reader, tokens);
            return;
        }
        if (word == "again") {
            readAgain(reader, tokens);
            return;
        }
        if (word == "instance") {
            readInstanceSwitch(reader, tokens);
            return;
        }
        const RequestKind* kind = requestKindOfWord(word);
        if (kind == nullptr)
            reader.fail("unknown line '" + excerpt(word) + "'");
        finishProcess();
        if (kind->kind != SessionRequest::Create && !liveInstance())
            noInstance(reader, word);
        SessionRequest request;
        request.kind = kind->kind;
        request.line = line;
        request.instance = static_cast<int32_t>(current);
        if (kind->delivery == RequestKind::SetAnswer)
            readAnswerSetting(reader, tokens, request);
        else
            readRequest(*kind, reader, tokens, request);
        admit(reader, request);
        if (session.requests.size() >= MostSessionRequests)
            reader.fail("more than " + std::to_string(MostSessionRequests) +
                " requests: replay reads at most that many");
        session.requests.push_back(request);
        requestOpen = true;
    }

    // A request when the instance the requests go to is not alive.
    [[noreturn]] void noInstance(const LineReader& reader, const std::string& word) const
    {
        for (size_t i = 0; i < instances.size(); ++i) {
            if (instances[i].alive)
                reader.fail("'" + word + "' after " + instanceText(current) + " was closed: '" +
                    instanceText(i + 1) + "' sends the requests that follow to the one alive");
        }
        reader.fail("'" + word + "' with no instance: create one first");
    }

    // `instance N`: the requests that follow go to instance N, which must be
    // alive. The request before is over: no call, sample or `again` of it
    // follows.
    void readInstanceSwitch(const LineReader& reader, const std::vector<Token>& tokens)
    {
        expectCount(reader, tokens, 2);
        finishProcess();
        const uint32_t number = reader.unsignedNumber(tokens[1], "instance");
        if (number == 0 || number > instances.size())
            reader.fail("'instance " + std::to_string(number) + "': the instances are numbered " +
                "from 1 in the order of their creates, and " + std::to_string(instances.size()) +
                (instances.size() == 1 ? " was" : " were") + " created before this line");
        if (!instances[number - 1].alive)
            reader.fail("'instance " + std::to_string(number) + "': " + instanceText(number) +
                " was closed");
        current = number;
        requestOpen = false;
    }

    bool liveInstance() const { return current != 0 && instances[current - 1].alive; }
    // The instance requests go to; only once one was created.
    InstanceState& live() { return instances[current - 1]; }

    void readAgain(const LineReader& reader, const std::vector<Token>& tokens)
    {
        expectCount(reader, tokens, 2);
        SessionRequest& request = lastRequest(reader, tokens[0].text);
        if (request.kind != SessionRequest::Process)
            reader.fail("'again' repeats a process call and follows one");
        finishProcess();
        const uint32_t more = reader.unsignedNumber(tokens[1], "again");
        if (more == 0)
            reader.fail("'again' needs a count of at least 1");
        if (request.repeats > 0xFFFFFFFFu - more)
            reader.fail("'again' repeats a process call more than 2^32 times");
        request.repeats += more;
    }

    // WORD NUMBER... [= ANSWER [FILLED...]], by the kind's row.
    void readRequest(const RequestKind& kind, const LineReader& reader,
        const std::vector<Token>& tokens, SessionRequest& request)
    {
        if (!kind.answered)
            expectCount(reader, tokens, 1 + kind.numberCount);
        if (tokens.size() < 1 + kind.numberCount) {
            std::vector<std::string> names;
            for (size_t i = 0; i < kind.numberCount; ++i)
                names.push_back(kind.numbers[i].what);
            reader.fail("'" + tokens[0].text + "' needs the " + listed(names));
        }
        for (size_t i = 0; i < kind.numberCount; ++i)
            readNumber(reader, kind.numbers[i], tokens[1 + i], request);
        size_t next = 1 + kind.numberCount;
        if (kind.answered)
            request.result = result(reader, tokens, next, next);
        if (request.result != 0 && filledFields(kind.record).size() > 0)
            readFilled(reader, tokens, next, filledFields(kind.record), request);
        else
            expectCount(reader, tokens, next);
    }

    void readNumber(const LineReader& reader, const RequestNumber& number, const Token& token,
        SessionRequest& request)
    {
        switch (number.form) {
        case RequestNumber::Signed:
            request.*number.signedField = reader.signedNumber(token, number.what);
            break;
        case RequestNumber::Unsigned:
            request.*number.unsignedField = reader.unsignedNumber(token, number.what);
            break;
        case RequestNumber::Bits:
            request.*number.unsignedField = reader.bits(token, number.what);
            break;
        case RequestNumber::At:
            if (token.text != "at" || token.quoted)
                reader.fail("'process OFFSET FRAMES at TIME': 'at' is missing");
            break;
        }
    }

    // NAME VALUE: one of the host's answers.
    void readAnswerSetting(
        const LineReader& reader, const std::vector<Token>& tokens, SessionRequest& request)
    {
        expectCount(reader, tokens, 3);
        std::vector<std::string> names;
        const HostAnswerRow* found = nullptr;
        for (const HostAnswerRow& row : HostAnswerRows) {
            names.push_back(row.name);
            if (tokens[1].text == row.name && !tokens[1].quoted)
                found = &row;
        }
        if (found == nullptr)
            reader.fail("'" + tokens[0].text + "' sets " + listed(names, " or ") + ", not '" +
                excerpt(tokens[1].text) + "'");
        request.answer = found->answer;
        // Answers are 32-bit; written as the host compares them.
        request.answerValue = found->isSigned
            ? static_cast<uint32_t>(reader.signedNumber(tokens[2], found->name))
            : reader.unsignedNumber(tokens[2], found->name);
    }

    // The state a request leaves the instance in, and what no host would send.
    void admit(const LineReader& reader, SessionRequest& request)
    {
        switch (request.kind) {
        case SessionRequest::Create:
            admitCreate(reader, request);
            break;
        case SessionRequest::Close:
            live().alive = false;
            break;
        case SessionRequest::QueueEvent:
            // The host never hands a module an address to call.
            if (request.eventKind == sep::DeferredCallEvent && request.param3 != 0)
                reader.fail("a deferred-call event (kind " +
                    std::to_string(sep::DeferredCallEvent) + ") with param3 " +
                    std::to_string(request.param3) +
                    ": a session does not hand addresses to a module");
            break;
        case SessionRequest::Connect:
            if (request.result != 0)
                live().connected.insert(request.pin);
            break;
        case SessionRequest::Process:
            admitProcess(reader, request);
            break;
        default:
            break;
        }
    }

    // A new instance, numbered after the ones before; the requests that
    // follow go to it.
    void admitCreate(const LineReader& reader, SessionRequest& request)
    {
        int32_t alive = 0;
        for (const InstanceState& instance : instances)
            alive += instance.alive ? 1 : 0;
        if (alive >= MostLiveInstances)
            reader.fail("'create' while " + std::to_string(alive) + " instances are alive: a " +
                "session drives " + std::to_string(MostLiveInstances) + " at once at most");
        InstanceState created;
        created.alive = true;
        instances.push_back(created);
        current = instances.size();
        request.instance = static_cast<int32_t>(current);
    }

    void admitProcess(const LineReader& reader, const SessionRequest& request)
    {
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
    }

    static std::string listed(const std::vector<std::string>& names, const char* last = " and ")
    {
        std::string text;
        for (size_t i = 0; i < names.size(); ++i)
            text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
        return text;
    }

    std::string text(const LineReader& reader, const Token& token, const char* what)
    {
        if (!token.quoted)
            reader.fail(
                std::string(what) + " must be a text in quotes, not '" + excerpt(token.text) + "'");
        return token.text;
    }

    // The fields in order, then any of the keyed ones as KEY TEXT.
    void readFilled(const LineReader& reader, const std::vector<Token>& tokens, size_t next,
        const FilledFields& fields, SessionRequest& request)
    {
        std::vector<std::string> required;
        std::vector<std::string> keyed;
        for (const FilledField* field = fields.begin; field != fields.end; ++field) {
            if (field->form == FilledField::KeyedText)
                keyed.push_back("'" + std::string(field->key) + " TEXT'");
            else
                required.push_back(field->what);
        }
        if (keyed.empty())
            expectCount(reader, tokens, next + required.size());
        else if (tokens.size() < next + required.size())
            reader.fail("'" + tokens[0].text + "' answered " + std::to_string(request.result) +
                " needs the " + listed(required));
        const FilledField* field = fields.begin;
        for (; field != fields.end && field->form != FilledField::KeyedText; ++field, ++next) {
            if (field->form == FilledField::Signed)
                request.*field->number = reader.signedNumber(tokens[next], field->what);
            else
                request.*field->text = text(reader, tokens[next], field->what);
        }
        for (; next < tokens.size(); next += 2) {
            const FilledField* key = field;
            while (key != fields.end && (tokens[next].quoted || tokens[next].text != key->key))
                ++key;
            if (key == fields.end || next + 1 >= tokens.size())
                reader.fail("after the " + required.back() + " come " + listed(keyed) + ", not '" +
                    excerpt(tokens[next].text) + "'");
            request.*key->present = true;
            request.*key->text = text(reader, tokens[next + 1], key->what);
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
        if (live().connected.count(pin) == 0)
            reader.fail("samples of pin " + std::to_string(pin) + ", which is not connected");
        SampleRun run{reader.bits(tokens[2], "sample"), 1};
        if (tokens.size() == 4) {
            if (tokens[3].quoted || tokens[3].text.size() < 2 || tokens[3].text[0] != 'x')
                reader.fail(
                    "a run's length is written xCOUNT, not '" + excerpt(tokens[3].text) + "'");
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
        SessionRequest& request = lastRequest(reader, "call");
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
        for (const int32_t pin : instances[static_cast<size_t>(request.instance) - 1].connected) {
            if (seen.count(pin) == 0)
                LineReader(name, request.line)
                    .fail(
                        "this process call has no samples of connected pin " + std::to_string(pin));
        }
    }

    const std::string& name;
    RecordedSession session;
    std::vector<InstanceState> instances; // by number, from 1
    size_t current = 0; // the instance requests go to; 0 before the first create
    bool requestOpen = false; // the last line was a request's, or one of its
    bool openProcess = false;
    int version = SessionFormatVersion;
    bool ended = false;
    int line = 0;
};

} // namespace

RecordedSession parseSession(std::istream& in, const std::string& name)
{
    return Parser(name).run(in);
}

std::string oldFormatWarning(const RecordedSession& session, const std::string& name)
{
    if (session.version >= SessionFormatVersion)
        return std::string();
    return name + ": a session of format " + std::to_string(session.version) +
        ", written before sessions ended with an end line: read as it is, though a file cut " +
        "short at the end of a line cannot be told from a whole one";
}

RecordedSession readSessionFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw InputError(path + ": cannot be opened: " + std::strerror(errno));
    return parseSession(file, path);
}

} // namespace modhost
