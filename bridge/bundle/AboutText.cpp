#include "bundle/AboutText.h"

#include <sstream>
#include <vector>

namespace sepbridge {

namespace {

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The text after `prefix` at the start of `line` (letters compared without
// case), trimmed; false when the line does not start so.
bool after(const std::string& line, const char* prefix, std::string& rest)
{
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= line.size())
            return false;
        const char a = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] + 32) : line[i];
        const char b =
            prefix[i] >= 'A' && prefix[i] <= 'Z' ? static_cast<char>(prefix[i] + 32) : prefix[i];
        if (a != b)
            return false;
    }
    rest = trimmed(line.substr(i));
    return !rest.empty();
}

// Bytes that may stand in an IRI between < and > as they are: the
// unreserved and reserved sets and the percent sign.
bool iriSafe(const std::string& text)
{
    for (const char c : text) {
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            (c >= '0' && c <= '9') ||
            std::string("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string::npos;
        if (!safe)
            return false;
    }
    return !text.empty();
}

// "1.0", "2.3.1", "v1.2": the numbers before and after the first dot.
bool readVersion(std::string word, AboutFacts& facts)
{
    if (!word.empty() && (word[0] == 'v' || word[0] == 'V'))
        word.erase(0, 1);
    std::vector<int> numbers{0};
    size_t digits = 0;
    for (const char c : word) {
        if (c >= '0' && c <= '9') {
            if (++digits > 6)
                return false;
            numbers.back() = numbers.back() * 10 + (c - '0');
        } else if (c == '.' && digits > 0 && numbers.size() < 3) {
            numbers.push_back(0);
            digits = 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || numbers.size() < 2)
        return false;
    facts.version = word;
    facts.major = numbers[0];
    facts.minor = numbers[1];
    return true;
}

} // namespace

AboutFacts readAboutText(const std::string& text)
{
    AboutFacts facts;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (first) {
            first = false;
            std::istringstream words(line);
            std::string word;
            while (words >> word && !readVersion(word, facts)) { }
        }
        std::string rest;
        if (facts.maintainer.empty() && after(line, "by ", rest))
            facts.maintainer = rest;
        else if (facts.homepage.empty() && after(line, "Web:", rest) && iriSafe(rest) &&
            (rest.rfind("http://", 0) == 0 || rest.rfind("https://", 0) == 0))
            facts.homepage = rest;
        else if (facts.email.empty() &&
            (after(line, "E-mail:", rest) || after(line, "Email:", rest)) && iriSafe(rest) &&
            rest.find('@') != std::string::npos && rest.find('@') == rest.rfind('@') &&
            rest.front() != '@' && rest.back() != '@')
            facts.email = rest;
    }
    return facts;
}

} // namespace sepbridge
