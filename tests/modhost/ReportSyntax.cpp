#include "ReportSyntax.h"

#include <codecvt>
#include <cstring>
#include <locale>
#include <stdexcept>

namespace septest {

namespace {

// The standard library's own UTF-8 decoder, independent of modhost's.
std::string utf8Problem(const std::string& text)
{
    std::wstring_convert<std::codecvt_utf8<char32_t>, char32_t> decoder;
    try {
        decoder.from_bytes(text);
    } catch (const std::range_error&) {
        return "not UTF-8 from byte " + std::to_string(decoder.converted());
    }
    return std::string();
}

class JsonReader {
public:
    explicit JsonReader(const std::string& text)
        : text(text)
    {
    }

    std::string problem()
    {
        space();
        if (!value())
            return why;
        space();
        return at == text.size() ? std::string()
                                 : "text after the value at byte " + std::to_string(at);
    }

private:
    bool fail(const std::string& what)
    {
        why = what + " at byte " + std::to_string(at);
        return false;
    }

    void space()
    {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr)
            ++at;
    }

    bool literal(const char* word)
    {
        const size_t length = std::strlen(word);
        if (text.compare(at, length, word) != 0)
            return fail("a bad literal");
        at += length;
        return true;
    }

    bool string()
    {
        ++at; // the opening quote
        while (at < text.size() && text[at] != '"') {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c < 0x20)
                return fail("a raw control character in a string");
            if (c == '\\') {
                ++at;
                if (at >= text.size())
                    break;
                if (text[at] == 'u') {
                    for (int i = 1; i <= 4; ++i) {
                        if (at + i >= text.size() ||
                            std::strchr("0123456789abcdefABCDEF", text[at + i]) == nullptr)
                            return fail("a bad \\u escape");
                    }
                    at += 5;
                    continue;
                }
                if (std::strchr("\"\\/bfnrt", text[at]) == nullptr)
                    return fail("a bad escape");
            }
            ++at;
        }
        if (at >= text.size())
            return fail("an unterminated string");
        ++at;
        return true;
    }

    bool number()
    {
        const size_t start = at;
        if (text[at] == '-')
            ++at;
        while (at < text.size() && std::strchr("0123456789.eE+-", text[at]) != nullptr)
            ++at;
        return at > start ? true : fail("a bad number");
    }

    bool sequence(char close, bool members)
    {
        ++at;
        space();
        if (at < text.size() && text[at] == close) {
            ++at;
            return true;
        }
        for (;;) {
            space();
            if (members) {
                if (at >= text.size() || text[at] != '"' || !string())
                    return fail("a member without a name");
                space();
                if (at >= text.size() || text[at] != ':')
                    return fail("a member without ':'");
                ++at;
                space();
            }
            if (!value())
                return false;
            space();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == close) {
                ++at;
                return true;
            }
            return fail("a missing ',' or closing bracket");
        }
    }

    bool value()
    {
        if (at >= text.size())
            return fail("a missing value");
        switch (text[at]) {
        case '{':
            return sequence('}', true);
        case '[':
            return sequence(']', false);
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    const std::string& text;
    size_t at = 0;
    std::string why;
};

} // namespace

std::string jsonProblem(const std::string& text)
{
    const std::string encoding = utf8Problem(text);
    return encoding.empty() ? JsonReader(text).problem() : encoding;
}

std::string xmlTextProblem(const std::string& text)
{
    const std::string encoding = utf8Problem(text);
    if (!encoding.empty())
        return encoding;
    for (size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return "control character " + std::to_string(c) + " at byte " + std::to_string(at);
        if (c == '&') {
            const size_t end = text.find(';', at);
            const std::string entity =
                end == std::string::npos ? std::string() : text.substr(at, end - at + 1);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" &&
                entity != "&apos;")
                return "a bare '&' at byte " + std::to_string(at);
        }
    }
    return std::string();
}

} // namespace septest
