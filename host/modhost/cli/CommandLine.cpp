#include "cli/CommandLine.h"

#include "host/PinText.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace modhost {

Arguments::Arguments(std::vector<std::string> words) : words(std::move(words)) {}

namespace {

// Whether `word` is `name` or `name=...`.
bool names(const std::string& word, const std::string& name)
{
    return word == name || (word.size() > name.size() && word.compare(0, name.size(), name) == 0 &&
                            word[name.size()] == '=');
}

} // namespace

bool Arguments::flag(const std::string& name)
{
    bool found = false;
    for (size_t i = 0; i < words.size();) {
        if (words[i] == name) {
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
            found = true;
        } else {
            ++i;
        }
    }
    return found;
}

bool Arguments::has(const std::string& name) const
{
    for (const std::string& word : words) {
        if (names(word, name))
            return true;
    }
    return false;
}

std::vector<std::string> Arguments::values(const std::string& name)
{
    std::vector<std::string> found;
    for (size_t i = 0; i < words.size();) {
        if (!names(words[i], name)) {
            ++i;
            continue;
        }
        if (words[i].size() > name.size()) {
            found.push_back(words[i].substr(name.size() + 1));
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (i + 1 >= words.size())
            throw UsageError(name + " needs a value");
        found.push_back(words[i + 1]);
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                    words.begin() + static_cast<std::ptrdiff_t>(i + 2));
    }
    return found;
}

std::string Arguments::value(const std::string& name, const std::string& fallback)
{
    std::vector<std::string> found = values(name);
    return found.empty() ? fallback : found.back();
}

std::vector<std::string> Arguments::finish()
{
    std::vector<std::string> positional;
    bool onlyPositional = false;
    for (const std::string& word : words) {
        if (!onlyPositional && word == "--") {
            onlyPositional = true;
            continue;
        }
        if (!onlyPositional && word.size() > 1 && word[0] == '-')
            throw UsageError("unknown option " + word);
        positional.push_back(word);
    }
    words.clear();
    return positional;
}

bool tryParseInt32(const std::string& text, int32_t& value)
{
    return sephost::parseInt32(text, value, 0);
}

bool tryParseFloat(const std::string& text, float& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const float parsed = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0')
        return false;
    value = parsed;
    return true;
}

int32_t parseInt32(const std::string& text, const std::string& what)
{
    int32_t value = 0;
    if (!tryParseInt32(text, value))
        throw UsageError(what + ": '" + text + "' is not a 32-bit integer");
    return value;
}

uint32_t parseUint32(const std::string& text, const std::string& what)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || errno != 0 || *end != '\0' ||
        parsed > std::numeric_limits<uint32_t>::max())
        throw UsageError(what + ": '" + text + "' is not an unsigned 32-bit integer");
    return static_cast<uint32_t>(parsed);
}

float parseFloat(const std::string& text, const std::string& what)
{
    float value = 0.0f;
    if (!tryParseFloat(text, value))
        throw UsageError(what + ": '" + text + "' is not a number");
    return value;
}

} // namespace modhost
