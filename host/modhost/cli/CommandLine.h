// The command line of modhost: subcommand words, options in the forms
// `--name value` and `--name=value`, and the numbers options take. Bad usage
// is reported by throwing UsageError, which main turns into a message and
// ExitUsage (base/ExitCodes.h).
#pragma once

#include "base/Errors.h"
#include "base/ExitCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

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

// The one library a command takes, from its positional words; the
// UsageError names `command`, and the first word too many when there is one.
std::string oneLibrary(const std::vector<std::string>& positional, const std::string& command);

// Whole-string decimal numbers (no octal, no hex: "010" is ten), as
// host/NumberText.h reads them; `what` names the option in the error message.
int32_t parseInt32(const std::string& text, const std::string& what);
uint32_t parseUint32(const std::string& text, const std::string& what);
// A decimal integer from `lowest` to `highest`; the message names the range.
int64_t parseInteger(
    const std::string& text, const std::string& what, int64_t lowest, int64_t highest);
// A number as strtof reads it; NaN and infinities are rejected unless
// `anyFloat` (a stream value may be any float).
float parseFloat(const std::string& text, const std::string& what, bool anyFloat = true);

// --plot FILE: the path of the picture to draw, or empty. A picture goes
// to a file, never to standard output.
std::string takePlotPath(Arguments& arguments);
// What a picture says at its top: the module's name and library, the
// command line that drew it.
struct PlotHead;
PlotHead plotHead(const std::string& command, const std::string& library,
    const std::string& moduleName, const std::vector<std::string>& words);
// A sample rate as the pictures and messages show it: "44100", "48000.5".
std::string formatRate(float rate);

// --timeout S: seconds from 1 (there is no "no limit"), 120 when not given.
unsigned takeTimeout(Arguments& arguments);
constexpr unsigned DefaultTimeoutSeconds = 120;

} // namespace modhost
