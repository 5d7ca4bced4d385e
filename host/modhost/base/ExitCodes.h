// modhost's exit codes, the same for every command, and the table that
// --help prints and the README quotes.
#pragma once

#include <string>

namespace modhost {

// What each means is written once, in ExitCodeTable.
enum ExitCode : int {
    ExitOk = 0,
    ExitCheckFailed = 1,
    ExitCheckCrashed = 2,
    ExitUsage = 64,
    ExitNoInput = 66,
    ExitModuleCrashed = 70,
    ExitOutOfMemory = 71,
    ExitOutput = 74,
};

// One row of the table: the code and what it means, in one line; the help
// text wraps it.
struct ExitCodeRow {
    ExitCode code;
    const char* meaning;
};

extern const ExitCodeRow ExitCodeTable[8];

// "Exit codes:" and the table, for the end of every help text.
std::string exitCodesHelp();

} // namespace modhost
