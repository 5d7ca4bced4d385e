// The subcommands. Each takes the words after its name, prints to standard
// output (reports, data) and standard error (messages, traces), and answers
// an ExitCode; bad usage throws UsageError, unusable input InputError, lost
// output OutputError. Main.cpp lists them with their help texts, to which it
// adds the exit codes (base/ExitCodes.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

int runInfo(const std::vector<std::string>& words);
int runRender(const std::vector<std::string>& words);
int runRecord(const std::vector<std::string>& words);
int runReplay(const std::vector<std::string>& words);
int runLv2(const std::vector<std::string>& words);
int runValidate(const std::vector<std::string>& words, const std::string& programPath);
int runFuzz(const std::vector<std::string>& words);

// What info prints of the library at `path`, learnt as info learns it: the
// load guarded, one instance opened (with `hostPins` answered) and asked,
// a fault or hang ending modhost. Also what lv2 bundles.
struct ModuleFacts;
ModuleFacts learnModule(const std::string& path, int32_t hostPins, unsigned timeout);

extern const std::string InfoHelp;
extern const std::string RenderHelp;
extern const std::string RecordHelp;
extern const std::string ReplayHelp;
extern const std::string ValidateHelp;
extern const std::string FuzzHelp;
extern const std::string Lv2Help;

} // namespace modhost
