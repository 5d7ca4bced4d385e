#include "base/ExitCodes.h"

namespace modhost {

const ExitCodeRow ExitCodeTable[7] = {
    {ExitOk, "done (validate: every check passed or was skipped)"},
    {ExitCheckFailed,
        "validate: a check failed; replay: the session differs; other commands:\n"
        "an unexpected error"},
    {ExitCheckCrashed, "validate: a check crashed or timed out"},
    {ExitUsage,
        "bad usage: an unknown command, option, pin or label, a bad number, a\n"
        "value that cannot take effect"},
    {ExitNoInput,
        "a library or input file (replay: a session file) that cannot be used, or\n"
        "a library that faults while it loads"},
    {ExitModuleCrashed,
        "info, render, record, replay: the module's code faulted or did not\n"
        "return in time"},
    {ExitOutput, "an output (standard output, a file) could not be written in full"},
};

std::string exitCodesHelp()
{
    std::string help = "Exit codes:\n";
    for (const ExitCodeRow& row : ExitCodeTable) {
        std::string code = std::to_string(row.code);
        code.resize(4, ' ');
        help += "  " + code;
        for (const char* c = row.meaning; *c != '\0'; ++c)
            help += *c == '\n' ? std::string("\n      ") : std::string(1, *c);
        help += '\n';
    }
    return help;
}

} // namespace modhost
