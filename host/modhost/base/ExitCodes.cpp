#include "base/ExitCodes.h"

#include <cstddef>

namespace modhost {

const ExitCodeRow ExitCodeTable[8] = {
    {ExitOk,
        "done; validate: no check found an error (warnings alone, or none; with --strict, no "
        "warning either); replay: the session came back identical"},
    {ExitCheckFailed,
        "validate: a check found an error (with --strict, or a warning); replay: the session "
        "differs; other commands: an unexpected error"},
    {ExitCheckCrashed, "validate: a check crashed or timed out"},
    {ExitUsage,
        "bad usage: an unknown command, option, pin or label, a bad number, an empty value, a "
        "word too many, a value that cannot take effect"},
    {ExitNoInput,
        "a library or input file that cannot be used (with the system's reason; for a session "
        "file, the line and what is wrong there), or a library that faults, hangs or ends "
        "modhost while it loads or unloads"},
    {ExitModuleCrashed,
        "info, render, record, replay, lv2: the module's code faulted, broke the calling "
        "convention, did not return in time or ended modhost (an exit in a call)"},
    {ExitOutOfMemory, "modhost ran out of memory (an input too large for it)"},
    {ExitOutput, "an output (standard output, a file) could not be written in full"},
};

namespace {

constexpr size_t HelpColumns = 80;
const std::string MeaningIndent = "      ";

} // namespace

std::string exitCodesHelp()
{
    std::string help = "Exit codes:\n";
    for (const ExitCodeRow& row : ExitCodeTable) {
        std::string line = "  " + std::to_string(row.code);
        line.resize(MeaningIndent.size(), ' ');
        const std::string meaning = row.meaning;
        bool first = true;
        for (size_t start = 0; start < meaning.size();) {
            size_t end = meaning.find(' ', start);
            if (end == std::string::npos)
                end = meaning.size();
            const std::string word = meaning.substr(start, end - start);
            if (!first && line.size() + 1 + word.size() > HelpColumns) {
                help += line + "\n";
                line = MeaningIndent;
                first = true;
            }
            line += (first ? "" : " ") + word;
            first = false;
            start = end + 1;
        }
        help += line + "\n";
    }
    return help;
}

} // namespace modhost
