// The three subcommands. Each takes the words after its name, prints to
// standard output (reports, data) and standard error (messages, traces), and
// answers an ExitCode; bad usage throws UsageError, unusable input InputError.
#pragma once

#include <string>
#include <vector>

namespace modhost {

int runInfo(const std::vector<std::string>& words);
int runRender(const std::vector<std::string>& words);
int runValidate(const std::vector<std::string>& words, const std::string& programPath);

extern const char InfoHelp[];
extern const std::string RenderHelp;
extern const char ValidateHelp[];

} // namespace modhost
