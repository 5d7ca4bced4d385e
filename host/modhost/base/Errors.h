// The errors a command throws instead of going on; main turns each into its
// message on standard error and its exit code. Nothing thrown here ever
// crosses into a module.
#pragma once

#include <stdexcept>

namespace modhost {

// Bad usage: the message names what was wrong; main prints it with a pointer
// to --help and exits with ExitUsage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Input that exists on the command line but cannot be used (a missing or
// unloadable library, an unreadable or malformed file): exit ExitNoInput.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Output that could not be written in full (a full disk, a closed pipe): the
// message holds the path and the system's reason; exit ExitOutput.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace modhost
