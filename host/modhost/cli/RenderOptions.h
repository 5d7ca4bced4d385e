// The options that say what a render feeds a module: its length and
// blocks, the announced rate, the host's answers at open, the input streams
// and the pin updates. Shared by every command that renders a session, so
// they all read a command line the same way; each adds its own options for
// where the results go.
#pragma once

#include "cli/CommandLine.h"
#include "harness/ModuleFacts.h"
#include "harness/Render.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

struct RenderOptions {
    uint64_t frames = 0; // default: one block
    int32_t blockSize = 1024;
    float sampleRate = 44100.0f;
    uint32_t startTime = 0;
    int32_t hostPins = 0;
    bool trace = false;
    unsigned timeout = DefaultTimeoutSeconds; // bounds each call into the module
    std::vector<std::string> sets; // --set PIN=SOURCE|VALUE, as given
    std::vector<std::string> ats; // --at T:PIN=VALUE[:STATUS], as given
};

// The lines of --help that describe these options.
extern const char RenderOptionsHelp[];

constexpr int32_t MaximumBlockSize = 1 << 20;
constexpr float MaximumSampleRate = 1e7f;

// Takes the options above out of `arguments`, checking every number; throws
// UsageError. What is left is the caller's.
RenderOptions takeRenderOptions(Arguments& arguments);

SessionSettings renderSettings(const RenderOptions& options);

// The script the options describe for the module of `facts`: a source for
// every input stream (given, else the pin's default, else 0) and the updates
// in time order. Throws UsageError for a pin, label or time that cannot take
// effect, InputError for an unusable input file.
RenderScript scriptRender(const RenderOptions& options, const ModuleFacts& facts);

// --trace: each host call on standard error with the request it came in.
class TracePrinter : public RenderObserver {
public:
    explicit TracePrinter(const ModuleFacts& facts)
        : facts(facts)
    {
    }

    void hostCall(const StampedCall& call) override;

private:
    const ModuleFacts& facts;
};

} // namespace modhost
