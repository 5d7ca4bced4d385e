// modhost: loads a module library, shows what a host sees of it, renders
// through it and checks that it keeps the host's rules.
#include "cli/Commands.h"

#include "base/Excerpt.h"
#include "base/Version.h"
#include "cli/CommandLine.h"
#include "cli/OtherTarget.h"
#include "io/FilePaths.h"
#include "io/OutputFile.h"
#include "sandbox/ProcessEnd.h"
#include "sandbox/ProcessWatch.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "usage: modhost COMMAND LIB [options]\n"
    "       modhost help COMMAND | --help | --version\n"
    "\n"
    "  info LIB       the module's texts and pins, as the host sees them\n"
    "  render LIB     run the module over streams and pin updates, write its outputs\n"
    "  validate LIB   check that the module keeps the host's rules\n"
    "  fuzz LIB       play generated sessions until one breaks a rule, shrink it\n"
    "  record LIB FILE  render and write the whole session to FILE\n"
    "  replay LIB FILE  play a recorded session against LIB, compare bit for bit\n"
    "  lv2 LIB DIR    write an LV2 bundle that runs the module in LV2 hosts\n"
    "\n"
    "modhost help COMMAND (or modhost COMMAND --help) tells more. The manual is\n"
    "share/doc/sep/modhost.md in the SDK (host/modhost/README.md in the source tree);\n"
    "writing a module: share/doc/sep/README.md (examples/README.md).\n"
    "\n";

struct Command {
    const char* name;
    const std::string* help;
    int (*run)(const std::vector<std::string>& words, const std::string& programPath);
};

const Command Commands[] = {
    {"info", &modhost::InfoHelp,
        [](const std::vector<std::string>& words, const std::string&) {
            return modhost::runInfo(words);
        }},
    {"render", &modhost::RenderHelp,
        [](const std::vector<std::string>& words, const std::string&) {
            return modhost::runRender(words);
        }},
    {"record", &modhost::RecordHelp,
        [](const std::vector<std::string>& words, const std::string&) {
            return modhost::runRecord(words);
        }},
    {"replay", &modhost::ReplayHelp,
        [](const std::vector<std::string>& words, const std::string&) {
            return modhost::runReplay(words);
        }},
    {"validate", &modhost::ValidateHelp, modhost::runValidate},
    {"fuzz", &modhost::FuzzHelp,
        [](const std::vector<std::string>& words, const std::string&) {
            return modhost::runFuzz(words);
        }},
    {"lv2", &modhost::Lv2Help,
        [](const std::vector<std::string>& words, const std::string&) {
            return modhost::runLv2(words);
        }},
};

const Command* findCommand(const std::string& name)
{
    for (const Command& command : Commands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

bool wantsHelp(const std::vector<std::string>& words)
{
    for (const std::string& word : words) {
        if (word == "--")
            return false;
        if (word == "--help" || word == "-h")
            return true;
    }
    return false;
}

// Help, the version and everything else a command prints go through here,
// so that output lost on the way is an error, not a success, named with the
// reason of the write that lost it (a text longer than the stream's buffer
// is lost while it is written, not when it is flushed).
int printed(const std::string& text)
{
    modhost::OutputFile out("-");
    out.write(text);
    out.close();
    return modhost::ExitOk;
}

int run(const std::string& command, std::vector<std::string>& words, const std::string& programPath)
{
    if (command == "--help" || command == "-h") {
        if (!words.empty())
            throw modhost::UsageError(command + " takes no words after it");
        return printed(std::string(Usage) + modhost::exitCodesHelp());
    }
    if (command == "--version") {
        if (!words.empty())
            throw modhost::UsageError("--version takes no words after it");
        return printed(std::string("modhost ") + modhost::ModhostVersion + "\n");
    }
    if (command == "help") {
        if (words.empty())
            return printed(std::string(Usage) + modhost::exitCodesHelp());
        const Command* found = findCommand(words[0]);
        if (found == nullptr)
            throw modhost::UsageError("no command named '" + modhost::excerpt(words[0]) + "'");
        if (words.size() > 1)
            throw modhost::UsageError("help takes one command");
        return printed(*found->help + "\n" + modhost::exitCodesHelp());
    }
    const Command* found = findCommand(command);
    if (found == nullptr)
        throw modhost::UsageError("unknown command '" + modhost::excerpt(command) + "'");
    if (wantsHelp(words))
        return printed(*found->help + "\n" + modhost::exitCodesHelp());
    // Before anything is set up: the other modhost may take the command over.
    modhost::handOverOtherTarget(command, words);
    const int code = found->run(words, programPath);
    modhost::finishStandardOutput();
    return code;
}

int runMain(int argc, char** argv)
{
#if defined(_WIN32)
    // The same bytes on both targets: CSV, JSON and traces end lines in "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fprintf(stderr, "%s%s", Usage, modhost::exitCodesHelp().c_str());
        return modhost::ExitUsage;
    }
    const std::string command = words[0];
    words.erase(words.begin());
    const bool known = findCommand(command) != nullptr;
    const std::string prefix = known ? "modhost " + command : std::string("modhost");
    try {
        return run(command, words, argv[0]);
    } catch (const modhost::UsageError& error) {
        std::fprintf(modhost::messageStream(), "%s: %s\n(see %s --help)\n", prefix.c_str(),
            error.what(), prefix.c_str());
        return modhost::ExitUsage;
    } catch (const modhost::OutputError& error) {
        std::fprintf(modhost::messageStream(), "%s: %s\n", prefix.c_str(), error.what());
        return modhost::ExitOutput;
    } catch (const modhost::InputError& error) {
        std::fprintf(modhost::messageStream(), "%s: %s\n", prefix.c_str(), error.what());
        return modhost::ExitNoInput;
    } catch (const std::bad_alloc&) {
        std::fprintf(modhost::messageStream(),
            "%s: out of memory: an input is too large for modhost to hold\n", prefix.c_str());
        return modhost::ExitOutOfMemory;
    } catch (const std::length_error& error) {
        std::fprintf(modhost::messageStream(),
            "%s: out of memory: an input is too large for modhost to hold (%s)\n", prefix.c_str(),
            error.what());
        return modhost::ExitOutOfMemory;
    } catch (const std::exception& error) {
        std::fprintf(modhost::messageStream(), "%s: %s\n", prefix.c_str(), error.what());
        return modhost::ExitCheckFailed;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything that could open a file or let a module change the
    // process: no file modhost opens takes descriptor 0, 1 or 2, relative
    // paths mean the folder modhost started in, and a signal that ends
    // modhost removes its temporary files first.
    // And a watcher that tells how the process ended, however it ends.
    modhost::fillStandardDescriptors();
    modhost::rememberStartDirectory();
    modhost::watchModhost();
    modhost::prepareEnding();
    // modhost ends without the C runtime's exit: no code of a module runs
    // after its last watched call (sandbox/ProcessEnd.h).
    modhost::endModhost(runMain(argc, argv));
}
