// The command line of modhost: subcommand words, options in the forms
// `--name value` and `--name=value`, and the exit codes every subcommand
// shares. Bad usage is reported by throwing UsageError, which main turns into
// a message and exit code 64; nothing thrown here ever crosses into a module.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace modhost {

enum ExitCode : int {
    ExitOk = 0,
    ExitCheckFailed = 1, // validate: a check failed; other commands: the run failed
    ExitCheckCrashed = 2, // validate: a check crashed or timed out
    ExitUsage = 64, // bad command line: unknown option, pin or label, bad number
    ExitNoInput = 66, // a library or input file that cannot be used
    ExitModuleCrashed = 70, // info, render: the module faulted
    ExitOutput = 74, // an output (standard output, a file) could not be written
};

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

// The words after the subcommand. Options are taken out by name; what remains
// must be positional, and finish() rejects any option nobody asked for. "--"
// ends the options: every word after it is positional. An option's value may
// not be empty.
class Arguments {
public:
    explicit Arguments(std::vector<std::string> words);

    // `--name` present (and removed).
    bool flag(const std::string& name);
    // The value of the last `--name V` / `--name=V`, or `fallback`.
    std::string value(const std::string& name, const std::string& fallback = std::string());
    bool has(const std::string& name) const;
    // Every value of a repeatable option, in command-line order.
    std::vector<std::string> values(const std::string& name);
    // The positional words; throws UsageError for any option left over.
    std::vector<std::string> finish();

private:
    std::vector<std::string> words; // before "--"
    std::vector<std::string> afterOptions; // after it
};

// Whole-string decimal numbers (no octal, no hex: "010" is ten); `what`
// names the option in the error message.
int32_t parseInt32(const std::string& text, const std::string& what);
uint32_t parseUint32(const std::string& text, const std::string& what);
// A decimal integer from `lowest` to `highest`; the message names the range.
int64_t parseInteger(
    const std::string& text, const std::string& what, int64_t lowest, int64_t highest);
// A number as strtof reads it; NaN and infinities are rejected unless
// `anyFloat` (a stream value may be any float).
float parseFloat(const std::string& text, const std::string& what, bool anyFloat = true);
bool tryParseInt32(const std::string& text, int32_t& value);

// --timeout S: seconds from 1 (there is no "no limit"), 120 when not given.
unsigned takeTimeout(Arguments& arguments);
constexpr unsigned DefaultTimeoutSeconds = 120;
bool tryParseFloat(const std::string& text, float& value);

} // namespace modhost
