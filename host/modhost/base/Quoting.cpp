#include "base/Quoting.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace modhost {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0.
size_t utf8Length(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

// `text` with every byte that is not part of a well-formed UTF-8 sequence
// (and, when `escapeControls`, every control character) replaced: by
// U+FFFD, or with `escapeControls` by "\xNN".
std::string rewritten(const std::string& text, bool escapeControls)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const size_t length = utf8Length(text, at);
        const bool control = byte < 0x20 || byte == 0x7F;
        if (length != 0 && !(escapeControls && control)) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", byte);
        out += escapeControls ? escape : "\xEF\xBF\xBD"; // U+FFFD REPLACEMENT CHARACTER
        ++at;
    }
    return out;
}

} // namespace

std::string validUtf8(const std::string& text) { return rewritten(text, false); }

std::string printable(const std::string& text) { return rewritten(text, true); }

namespace {

// How one form escapes a text, byte by byte: the bytes of `named` as '\'
// and the letter at the same place in `letters`; any other byte for which
// `numbered` holds as its number, in the form `number` says; every other
// byte as it is.
struct Escaping {
    enum Number { None, Hex, Unicode }; // "\xNN", "\u00NN"
    const char* named;
    const char* letters;
    bool (*numbered)(unsigned char byte);
    Number number;
};

bool outsidePrintableAscii(unsigned char byte) { return byte < 0x20 || byte >= 0x7f; }
bool controlCharacter(unsigned char byte) { return byte < 0x20; }
bool never(unsigned char) { return false; }

const Escaping SessionText = {"\"\\\n", "\"\\n", outsidePrintableAscii, Escaping::Hex};
const Escaping JsonText = {"\"\\\n\t\r", "\"\\ntr", controlCharacter, Escaping::Unicode};
const Escaping LineField = {"\\\n\t", "\\nt", never, Escaping::None};

// The letter's byte in `escaping`, or null.
const char* namedByte(const Escaping& escaping, char letter)
{
    const char* at = letter != '\0' ? std::strchr(escaping.letters, letter) : nullptr;
    return at != nullptr ? escaping.named + (at - escaping.letters) : nullptr;
}

std::string escaped(const std::string& text, const Escaping& escaping)
{
    std::string out;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const char* named = c != '\0' ? std::strchr(escaping.named, c) : nullptr;
        if (named != nullptr) {
            out += '\\';
            out += escaping.letters[named - escaping.named];
        } else if (escaping.numbered(byte)) {
            char escape[8];
            if (escaping.number == Escaping::Unicode)
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            else
                std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string quoteText(const std::string& text) { return "\"" + escaped(text, SessionText) + "\""; }

std::string jsonString(const std::string& raw)
{
    return "\"" + escaped(validUtf8(raw), JsonText) + "\"";
}

std::string xmlEscaped(const std::string& raw)
{
    const std::string text = validUtf8(raw);
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // XML has no form for the other control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r')
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

std::string escapedField(const std::string& text) { return escaped(text, LineField); }

std::string unescapedField(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char* named = namedByte(LineField, text[i + 1]);
            plain += named != nullptr ? *named : text[i + 1];
            ++i;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

std::string singleQuoted(const std::string& word)
{
    std::string out = "'";
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string posixQuoted(const std::string& word)
{
    if (word.find_first_of(" '\"\\$`*?[]()&;|<>^~#!{}\t\n") == std::string::npos && !word.empty())
        return word;
    return singleQuoted(word);
}

std::string windowsArgument(const std::string& word)
{
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes stand for themselves unless a quote follows them.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

std::string shellQuoted(const std::string& word)
{
#if defined(_WIN32)
    if (word.find_first_of(" \"^&|<>()%") == std::string::npos && !word.empty())
        return word;
    return "\"" + word + "\"";
#else
    return posixQuoted(word);
#endif
}

} // namespace modhost
