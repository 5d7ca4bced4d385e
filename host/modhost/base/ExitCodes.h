// modhost's exit codes, the same for every command, and the table that
// --help prints and the README quotes.
#pragma once

#include <string>

namespace modhost {

enum ExitCode : int {
    ExitOk = 0,
    ExitCheckFailed =
        1, // validate: a check failed; replay: the session differs; else an unexpected error
    ExitCheckCrashed = 2, // validate: a check crashed or timed out
    ExitUsage = 64, // bad command line: unknown option, pin or label, bad number
    ExitNoInput = 66, // a library or input file that cannot be used
    ExitModuleCrashed = 70, // info, render, record, replay, lv2: the module faulted or hung
    ExitOutput = 74, // an output (standard output, a file) could not be written
};

// One row of the table: the code and what it means, in one line; the help
// text wraps it.
struct ExitCodeRow {
    ExitCode code;
    const char* meaning;
};

extern const ExitCodeRow ExitCodeTable[7];

// "Exit codes:" and the table, for the end of every help text.
std::string exitCodesHelp();

} // namespace modhost
