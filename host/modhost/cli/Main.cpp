// modhost: loads a module library, shows what a host sees of it, renders
// through it and checks that it keeps the host's rules.
#include "cli/Commands.h"

#include "cli/CommandLine.h"

#include <cstdio>
#include <exception>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "usage: modhost COMMAND LIB [options]\n"
    "\n"
    "  info LIB       the module's texts and pins, as the host sees them\n"
    "  render LIB     run the module over streams and pin updates, write its outputs\n"
    "  validate LIB   check that the module keeps the host's rules\n"
    "\n"
    "modhost COMMAND --help tells more. Exit codes: 0 success, 1 a failure (validate:\n"
    "a check failed), 2 validate: a check crashed or timed out, 64 bad usage,\n"
    "66 a library or file that cannot be used, 70 info, render: the module crashed.\n";

bool wantsHelp(const std::vector<std::string>& words)
{
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    // The same bytes on both targets: CSV, JSON and traces end lines in "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fputs(Usage, stderr);
        return modhost::ExitUsage;
    }
    const std::string command = words[0];
    words.erase(words.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(Usage, stdout);
        return modhost::ExitOk;
    }
    try {
        if (command == "info") {
            if (wantsHelp(words))
                return std::fputs(modhost::InfoHelp, stdout), modhost::ExitOk;
            return modhost::runInfo(words);
        }
        if (command == "render") {
            if (wantsHelp(words))
                return std::fputs(modhost::RenderHelp.c_str(), stdout), modhost::ExitOk;
            return modhost::runRender(words);
        }
        if (command == "validate") {
            if (wantsHelp(words))
                return std::fputs(modhost::ValidateHelp, stdout), modhost::ExitOk;
            return modhost::runValidate(words, argv[0]);
        }
        std::fprintf(stderr, "modhost: unknown command '%s'\n\n%s", command.c_str(), Usage);
        return modhost::ExitUsage;
    } catch (const modhost::UsageError& error) {
        std::fprintf(stderr, "modhost %s: %s\n(see modhost %s --help)\n", command.c_str(), error.what(),
                     command.c_str());
        return modhost::ExitUsage;
    } catch (const modhost::OutputError& error) {
        std::fprintf(stderr, "modhost %s: %s\n", command.c_str(), error.what());
        return modhost::ExitOutput;
    } catch (const modhost::InputError& error) {
        std::fprintf(stderr, "modhost %s: %s\n", command.c_str(), error.what());
        return modhost::ExitNoInput;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "modhost %s: %s\n", command.c_str(), error.what());
        return modhost::ExitCheckFailed;
    }
}
