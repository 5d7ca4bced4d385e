#include "ModhostSupport.h"

#include "host/ModuleLibrary.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace septest {

std::string modhostPath()
{
#if defined(_WIN32)
    return sephost::executableDirectory() + "modhost.exe";
#else
    return sephost::executableDirectory() + "modhost";
#endif
}

std::string ourLibrary() { return sephost::executableDirectory() + "Module.sep"; }

std::string faultyLibrary(const std::string& name)
{
    return sephost::executableDirectory() + "faulty/" + name + "/Module.sep";
}

std::string legalLibrary(const std::string& name)
{
    return sephost::executableDirectory() + "legal/" + name + "/Module.sep";
}

std::string exampleLibrary(const std::string& name)
{
    return sephost::executableDirectory() + name + "_module/Module.sep";
}

ProgramRun modhost(const std::vector<std::string>& arguments)
{
    return runProgram(modhostPath(), arguments);
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream file(path, std::ios::binary);
    file << contents;
}

namespace {

void put32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

} // namespace

std::string wavHeader(uint16_t format, uint16_t bits, uint32_t dataBytes, uint32_t rate)
{
    std::string out = "RIFF";
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, format);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * bits / 8);
    put16(out, static_cast<uint16_t>(bits / 8));
    put16(out, bits);
    out += "data";
    put32(out, dataBytes);
    return out;
}

std::string standardFloatWavHeader(uint32_t frames, uint32_t rate)
{
    std::string out = "RIFF";
    put32(out, 50 + frames * 4);
    out += "WAVEfmt ";
    put32(out, 18);
    put16(out, 3);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * 4);
    put16(out, 4);
    put16(out, 32);
    put16(out, 0);
    out += "fact";
    put32(out, 4);
    put32(out, frames);
    out += "data";
    put32(out, frames * 4);
    return out;
}

const std::vector<std::string>& listedChecks()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        const ProgramRun list = modhost({"validate", "--list"});
        std::istringstream lines(list.out);
        std::string line;
        while (std::getline(lines, line)) {
            const std::string name = line.substr(0, line.find(' '));
            if (!name.empty())
                found.push_back(name);
        }
        return found;
    }();
    return names;
}

std::map<std::string, std::string> verdictsOf(const std::string& json)
{
    static const std::regex check(
        R"re(\{"name":"([^"]*)","summary":"(?:[^"\\]|\\.)*","verdict":"([a-z ]+)")re");
    std::map<std::string, std::string> verdicts;
    for (std::sregex_iterator it(json.begin(), json.end(), check), end; it != end; ++it)
        verdicts[(*it)[1]] = (*it)[2];
    return verdicts;
}

namespace {

std::string unescaped(const std::string& escaped)
{
    std::string plain;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size()) {
            ++i;
            plain += escaped[i] == 'n' ? '\n' : escaped[i];
        } else {
            plain += escaped[i];
        }
    }
    return plain;
}

} // namespace

std::map<std::string, std::string> messagesOf(const std::string& json)
{
    static const std::regex check(
        R"re(\{"name":"([^"]*)","summary":"(?:[^"\\]|\\.)*","verdict":"[a-z ]+","seconds":[0-9.]+,"message":"((?:[^"\\]|\\.)*)")re");
    std::map<std::string, std::string> messages;
    for (std::sregex_iterator it(json.begin(), json.end(), check), end; it != end; ++it)
        messages[(*it)[1]] = unescaped((*it)[2]);
    return messages;
}

std::map<std::string, std::vector<ReportedFinding>> findingsOf(const std::string& json)
{
    static const std::regex check(
        R"re(\{"name":"([^"]*)","summary":"(?:[^"\\]|\\.)*","verdict":"[a-z ]+","seconds":[0-9.]+,"message":"(?:[^"\\]|\\.)*","errors":[0-9]+,"warnings":[0-9]+,"findings":\[((?:[^\]"]|"(?:[^"\\]|\\.)*")*)\])re");
    static const std::regex finding(
        R"re(\{"severity":"([a-z]+)","rule":"((?:[^"\\]|\\.)*)","what":"((?:[^"\\]|\\.)*)","fix":"((?:[^"\\]|\\.)*)"\})re");
    std::map<std::string, std::vector<ReportedFinding>> found;
    for (std::sregex_iterator it(json.begin(), json.end(), check), end; it != end; ++it) {
        const std::string list = (*it)[2];
        std::vector<ReportedFinding>& into = found[(*it)[1]];
        for (std::sregex_iterator f(list.begin(), list.end(), finding); f != end; ++f)
            into.push_back({(*f)[1], unescaped((*f)[2]), unescaped((*f)[3]), unescaped((*f)[4])});
    }
    return found;
}

} // namespace septest
