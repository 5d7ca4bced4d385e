#include "ModhostSupport.h"

#include "host/ModuleLibrary.h"

#include <regex>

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

ProgramRun modhost(const std::vector<std::string>& arguments) { return runProgram(modhostPath(), arguments); }

std::map<std::string, std::string> verdictsOf(const std::string& json)
{
    static const std::regex check(
        R"re(\{"name":"([^"]*)","summary":"(?:[^"\\]|\\.)*","verdict":"([a-z]+)")re");
    std::map<std::string, std::string> verdicts;
    for (std::sregex_iterator it(json.begin(), json.end(), check), end; it != end; ++it)
        verdicts[(*it)[1]] = (*it)[2];
    return verdicts;
}

std::map<std::string, std::string> messagesOf(const std::string& json)
{
    static const std::regex check(
        R"re(\{"name":"([^"]*)","summary":"(?:[^"\\]|\\.)*","verdict":"[a-z]+","message":"((?:[^"\\]|\\.)*)")re");
    std::map<std::string, std::string> messages;
    for (std::sregex_iterator it(json.begin(), json.end(), check), end; it != end; ++it) {
        const std::string escaped = (*it)[2];
        std::string plain;
        for (size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 1 < escaped.size()) {
                ++i;
                plain += escaped[i] == 'n' ? '\n' : escaped[i];
            } else {
                plain += escaped[i];
            }
        }
        messages[(*it)[1]] = plain;
    }
    return messages;
}

} // namespace septest
