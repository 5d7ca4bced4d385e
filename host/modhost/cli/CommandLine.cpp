#include "cli/CommandLine.h"

#include "base/Excerpt.h"
#include "base/Quoting.h"
#include "io/Plot.h"

#include "host/NumberText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace modhost {

Arguments::Arguments(std::vector<std::string> given)
{
    // Everything after "--" is positional, even words that start with '-'.
    for (size_t i = 0; i < given.size(); ++i) {
        if (given[i] == "--") {
            afterOptions.assign(given.begin() + static_cast<std::ptrdiff_t>(i) + 1, given.end());
            break;
        }
        words.push_back(given[i]);
    }
}

namespace {

// Whether `word` is `name` or `name=...`.
bool names(const std::string& word, const std::string& name)
{
    return word == name ||
        (word.size() > name.size() && word.compare(0, name.size(), name) == 0 &&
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
            if (words[i].size() == name.size() + 1)
                throw UsageError(name + " needs a value, not an empty one");
            found.push_back(words[i].substr(name.size() + 1));
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (i + 1 >= words.size())
            throw UsageError(name + " needs a value");
        if (words[i + 1].empty())
            throw UsageError(name + " needs a value, not an empty one");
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
    for (const std::string& word : words) {
        if (word.size() > 1 && word[0] == '-')
            throw UsageError("unknown option " + excerpt(word));
        positional.push_back(word);
    }
    positional.insert(positional.end(), afterOptions.begin(), afterOptions.end());
    words.clear();
    afterOptions.clear();
    return positional;
}

std::string takePlotPath(Arguments& arguments)
{
    const std::string path = arguments.value("--plot");
    if (path == "-")
        throw UsageError("--plot writes its picture to a file, not to standard output");
    return path;
}

PlotHead plotHead(const std::string& command, const std::string& library,
    const std::string& moduleName, const std::vector<std::string>& words)
{
    PlotHead head;
    head.title = (moduleName.empty() ? std::string("a module") : moduleName) + " (" + library + ")";
    std::string line = command;
    for (const std::string& word : words)
        line += " " + shellQuoted(word);
    head.notes.push_back(line);
    return head;
}

std::string formatRate(float rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(rate));
    return text;
}

std::string oneLibrary(const std::vector<std::string>& positional, const std::string& command)
{
    if (positional.empty())
        throw UsageError(command + " needs a library");
    if (positional.size() > 1)
        throw UsageError(
            command + " takes one library; \"" + excerpt(positional[1]) + "\" was not expected");
    return positional[0];
}

int64_t parseInteger(
    const std::string& text, const std::string& what, int64_t lowest, int64_t highest)
{
    long long value = 0;
    if (!sephost::tryParseDecimal(text, value) || value < lowest || value > highest)
        throw UsageError(what + ": '" + excerpt(text) + "' is not a whole number from " +
            std::to_string(lowest) + " to " + std::to_string(highest));
    return value;
}

int32_t parseInt32(const std::string& text, const std::string& what)
{
    int32_t value = 0;
    if (!sephost::tryParseInt32(text, value))
        throw UsageError(what + ": '" + excerpt(text) + "' is not a 32-bit integer");
    return value;
}

uint32_t parseUint32(const std::string& text, const std::string& what)
{
    long long value = 0;
    if (!sephost::tryParseDecimal(text, value) || text[0] == '-' ||
        value > std::numeric_limits<uint32_t>::max())
        throw UsageError(what + ": '" + excerpt(text) + "' is not an unsigned 32-bit integer");
    return static_cast<uint32_t>(value);
}

unsigned takeTimeout(Arguments& arguments)
{
    const std::string text = arguments.value("--timeout", std::to_string(DefaultTimeoutSeconds));
    return static_cast<unsigned>(parseInteger(text, "--timeout", 1, 0xFFFFFFFFll));
}

float parseFloat(const std::string& text, const std::string& what, bool anyFloat)
{
    float value = 0.0f;
    if (!sephost::tryParseFloat(text, value) || (!anyFloat && !std::isfinite(value)))
        throw UsageError(
            what + ": '" + excerpt(text) + "' is not a" + (anyFloat ? "" : " finite") + " number");
    return value;
}

} // namespace modhost
