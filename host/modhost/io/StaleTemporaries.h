// The temporary files and folders that a modhost which was ended without a
// chance to clean up (SIGKILL, TerminateProcess, a power loss) left beside
// an output. Each carries the number of the process that made it, so that a
// later run writing the same output can tell its own kind of leftovers from
// anything else in the folder: it takes away those of processes that no
// longer run, and leaves everything else as it is (another modhost still
// writing, a file of the user's that looks alike).
#pragma once

#include <string>
#include <vector>

namespace modhost {

// Whether a process of this number runs now (one that cannot be asked about
// counts as running).
bool processRuns(long process);

// The names in `folder` of the form PREFIX PID SUFFIX or PREFIX PID "-" N
// SUFFIX (PID and N decimal numbers) whose process PID no longer runs.
std::vector<std::string> staleTemporaries(
    const std::string& folder, const std::string& prefix, const std::string& suffix);

} // namespace modhost
