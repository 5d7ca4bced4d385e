// The form of every text a module hands out, as a host reads it: the module's
// name, identifier and about text and each pin's name are there, each text
// ends inside the library's image and holds no control character (the about
// text's lines are separated by line feeds), an Enumerated pin's list is
// "label=value,..." with decimal integers, and a default text is a decimal
// number, an integer for a pin that takes integers, one of the choices for an
// Enumerated pin with a list.
#include "checks/Checks.h"

#include "harness/Session.h"
#include "sandbox/LibraryImage.h"

#include "host/NumberText.h"

#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace modhost {
namespace {

// The longest text read: an about text longer than this is cut for the checks.
constexpr size_t LongestText = 1 << 16;

std::string shown(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out.size() > 80 ? out.substr(0, 77) + "..." : out;
}

// Reads a text handed out at `address`: false, with a finding, when it does
// not end inside the library's image (the texts check names one that lies
// elsewhere altogether).
bool readText(const char* address, const void* library, const std::string& what, std::string& text,
    Findings& findings)
{
    const size_t room = bytesLeftInImage(address, library);
    if (room == 0)
        return false;
    const void* end = std::memchr(address, 0, room < LongestText ? room : LongestText);
    if (end == nullptr) {
        if (room <= LongestText)
            findings.fail(what + " has no terminating zero byte inside the library's image");
        else
            findings.fail(what + " is longer than " + std::to_string(LongestText) + " bytes");
        return false;
    }
    text.assign(address, static_cast<const char*>(end));
    return true;
}

void judgeCharacters(
    const std::string& what, const std::string& text, bool lines, Findings& findings)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 || c == 0x7F) && !(lines && c == '\n')) {
            char found[120];
            std::snprintf(found, sizeof found, " holds the control character 0x%02X at byte %u", c,
                static_cast<unsigned>(i));
            findings.fail(what + found +
                (lines ? " (its lines are separated by a line feed alone)" : "") + ": \"" +
                shown(text) + "\"");
            return;
        }
    }
}

// A decimal number as a default text gives it: an optional sign, digits with
// an optional fraction, an optional exponent; nothing else.
bool isDecimalNumber(const std::string& text, bool& integer)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        ++digits;
    }
    integer = true;
    if (i < text.size() && text[i] == '.') {
        integer = false;
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        integer = false;
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        size_t exponent = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++exponent;
        }
        if (exponent == 0)
            return false;
    }
    return i == text.size();
}

// An Enumerated pin's list: comma-separated "label=value" entries, the value
// a decimal integer that fits 32 bits. Answers the values of the entries
// that parse.
std::vector<int32_t> judgeList(const std::string& what, const std::string& list, Findings& findings)
{
    std::vector<int32_t> values;
    size_t start = 0;
    int entry = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string item = list.substr(start, comma - start);
        ++entry;
        const std::string where = what + " \"" + shown(list) + "\", entry " +
            std::to_string(entry) + " \"" + shown(item) + "\"";
        const size_t equals = item.rfind('=');
        long long value = 0;
        if (item.empty())
            findings.fail(where +
                ": an empty entry (entries are label=value, separated by one "
                "comma)");
        else if (equals == std::string::npos)
            findings.fail(where + ": no '=' between a label and its value");
        else if (equals == 0)
            findings.fail(where + ": no label before '='");
        else if (!sephost::tryParseDecimal(item.substr(equals + 1), value) || value < INT32_MIN ||
            value > INT32_MAX)
            findings.fail(
                where + ": the value after '=' is not a decimal integer that fits 32 bits");
        else
            values.push_back(static_cast<int32_t>(value));
        if (comma == list.size())
            break;
        start = comma + 1;
    }
    return values;
}

bool takesIntegers(int32_t dataType)
{
    switch (static_cast<uint32_t>(dataType)) {
    case sep::Enumerated:
    case sep::Forwarded:
    case sep::Boolean:
    case sep::Integer:
        return true;
    default:
        return false;
    }
}

// What a module wrote into a record the host filled with `fill`: a field
// that still holds the fill was left unwritten.
template <typename Record>
Record askFilled(unsigned char fill, bool (*ask)(sephost::HostInstance&, Record&, int32_t),
    sephost::HostInstance& host, int32_t index, bool& answered)
{
    Record record;
    std::memset(&record, fill, sizeof record);
    answered = ask(host, record, index);
    return record;
}

bool askModule(sephost::HostInstance& host, sep::ModuleInfo& info, int32_t)
{
    return host.describeModule(info);
}

bool askPin(sephost::HostInstance& host, sep::PinDescription& description, int32_t index)
{
    return host.describePin(index, description);
}

// A text field the module wrote, or null: left unwritten over both fills.
const char* written(const char* overA, const char* overB)
{
    return overA == overB ? overA : nullptr;
}

constexpr unsigned char FillA = 0x00;
constexpr unsigned char FillB = 0xB7;

} // namespace

CheckResult checkTextFormats(CheckContext& context)
{
    Findings findings;
    const void* library = reinterpret_cast<const void*>(context.library.main());
    sephost::HostInstance host(context.library.main());
    requireDescriptor(host.created());
    const ModuleFacts& facts = *context.facts;
    size_t texts = 0;
    bool answered = false;

    // The module's three texts, each written and there.
    const sep::ModuleInfo a = askFilled<sep::ModuleInfo>(FillA, askModule, host, 0, answered);
    const sep::ModuleInfo b = askFilled<sep::ModuleInfo>(FillB, askModule, host, 0, answered);
    if (!answered) {
        findings.fail("describe-module answered 0: a module describes itself (name, identifier, "
                      "about text)");
    } else {
        const struct {
            const char* name;
            const char* overA;
            const char* overB;
            bool lines;
        } fields[] = {{"the module name", a.name, b.name, false},
            {"the identifier", a.identifier, b.identifier, false},
            {"the about text", a.aboutText, b.aboutText, true}};
        for (const auto& field : fields) {
            if (field.overA != field.overB) {
                findings.fail(std::string(field.name) +
                    " was left unwritten: describe-module writes all three fields");
                continue;
            }
            if (field.overA == nullptr) {
                findings.fail(std::string(field.name) + " is null, not a text");
                continue;
            }
            std::string text;
            if (!readText(field.overA, library, field.name, text, findings))
                continue;
            ++texts;
            if (text.empty() && !field.lines)
                findings.fail(std::string(field.name) + " is empty");
            judgeCharacters(field.name, text, field.lines, findings);
        }
    }

    for (const PinFacts& pin : facts.pins) {
        const sep::PinDescription pa =
            askFilled<sep::PinDescription>(FillA, askPin, host, pin.index, answered);
        const sep::PinDescription pb =
            askFilled<sep::PinDescription>(FillB, askPin, host, pin.index, answered);
        if (!answered)
            continue; // the opcodes check's
        const std::string label = "pin " + std::to_string(pin.index) + " ";
        std::string name;
        if (pa.name == nullptr || pa.name != pb.name) {
            findings.fail(label + "has no name (describe-pin writes its name text)");
        } else if (readText(pa.name, library, label + "name", name, findings)) {
            ++texts;
            if (name.empty())
                findings.fail(label + "name is empty");
            judgeCharacters(label + "name", name, false, findings);
        }
        const std::string pinLabel = label + "\"" + shown(name) + "\" ";

        std::vector<int32_t> choices;
        bool hasChoices = false;
        std::string list;
        const char* listText = written(pa.listText, pb.listText);
        if (listText != nullptr &&
            readText(listText, library, pinLabel + "list text", list, findings)) {
            ++texts;
            judgeCharacters(pinLabel + "list text", list, false, findings);
            if (static_cast<uint32_t>(pa.dataType) == sep::Enumerated && !list.empty()) {
                choices = judgeList(pinLabel + "list text", list, findings);
                hasChoices = true;
            }
        }

        std::string defaultText;
        const char* defaultAddress = written(pa.defaultText, pb.defaultText);
        if (defaultAddress == nullptr ||
            !readText(defaultAddress, library, pinLabel + "default text", defaultText, findings) ||
            defaultText.empty())
            continue;
        ++texts;
        judgeCharacters(pinLabel + "default text", defaultText, false, findings);
        const std::string where = pinLabel + "default text \"" + shown(defaultText) + "\"";
        bool integer = false;
        long long value = 0;
        if (!isDecimalNumber(defaultText, integer)) {
            findings.fail(where + " is not a decimal number such as \"120\"");
        } else if (takesIntegers(pa.dataType) &&
            (!integer || !sephost::tryParseDecimal(defaultText, value) || value < INT32_MIN ||
                value > INT32_MAX)) {
            findings.fail(where + " is not a decimal integer that fits 32 bits, though a " +
                dataTypeName(pa.dataType) + " pin takes integers");
        } else if (hasChoices && !choices.empty()) {
            bool found = false;
            for (const int32_t choice : choices)
                found = found || choice == value;
            if (!found)
                findings.fail(where + " is none of the values of its list \"" + shown(list) + "\"");
        }
    }
    findings.note(std::to_string(texts) +
        " texts: each there, ending inside the image, no control character; lists and defaults "
        "in their grammar");
    return findings.result();
}

} // namespace modhost
