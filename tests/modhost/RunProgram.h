// Runs a program with a list of arguments, no shell in between, and collects
// its exit code, standard output and standard error. Used to drive modhost
// as a user would.
#pragma once

#include <string>
#include <vector>

namespace septest {

struct ProgramRun {
    int exitCode = -1; // -1 when the program could not be started
    std::string out;
    std::string err;
    long peakKiB = -1; // the program's peak resident memory, where the system tells it
};

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace septest
