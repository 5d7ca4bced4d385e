// modhost record: renders as render does and writes the whole session (every
// request, sample and host call) to a file that replay plays back.
#include "cli/Commands.h"

#include "base/Quoting.h"
#include "cli/CommandLine.h"
#include "cli/RenderOptions.h"
#include "harness/ModuleFacts.h"
#include "harness/Render.h"
#include "io/FilePaths.h"
#include "io/OutputFile.h"
#include "sandbox/ChildProcess.h"
#include "session/SessionRecorder.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace modhost {

const std::string RecordHelp =
    std::string("usage: modhost record LIB FILE [options]\n"
                "\n"
                "Runs the session that `modhost render LIB [options]` runs and writes all of\n"
                "it to FILE: every request the host makes (descriptions, open, settings,\n"
                "events, process calls and their block cuts, close) with the module's\n"
                "answers, every input and output sample and every call the module makes to\n"
                "the host. The file is text, described in modhost's manual\n"
                "(share/doc/sep/modhost.md in the SDK, host/modhost/README.md in the source\n"
                "tree); `modhost replay` plays it against a library. The options are\n"
                "render's:\n"
                "\n") +
    RenderOptionsHelp +
    "\nFILE is written beside itself and takes its place once the session is whole:\n"
    "a session that cannot be rendered leaves FILE as it was. FILE may not be\n"
    "LIB itself.\n";

namespace {

// A word as the session's head shows it, so that it can be split again.
std::string shown(const std::string& word)
{
    if (!word.empty() && word.find_first_of(" \t\"\\;#") == std::string::npos)
        return word;
    return quoteText(word);
}

// The options as one line, each in one form whatever form was typed, so
// that the same session recorded again gives the same bytes.
std::string optionsLine(const RenderOptions& options)
{
    std::string line = "--frames " + std::to_string(options.frames) + " --block " +
        std::to_string(options.blockSize) + " --rate " +
        formatDecimal(bitsOfFloat(options.sampleRate)) + " --start " +
        std::to_string(options.startTime) + " --host-pins " + std::to_string(options.hostPins);
    for (const std::string& set : options.sets)
        line += " --set " + shown(set);
    for (const std::string& at : options.ats)
        line += " --at " + shown(at);
    return line;
}

// Writes the session file as the recorder produces it; a failed write ends
// the recording.
class FileSink : public SessionSink {
public:
    explicit FileSink(OutputFile& file)
        : file(file)
    {
    }
    void write(const std::string& text) override { file.write(text); }

private:
    OutputFile& file;
};

} // namespace

int runRecord(const std::vector<std::string>& words)
{
    Arguments arguments(words);
    const RenderOptions options = takeRenderOptions(arguments);
    const std::vector<std::string> positional = arguments.finish();
    if (positional.size() != 2)
        throw UsageError(
            "record needs a library and a session file: modhost record LIB FILE [options]");
    if (positional[1] == "-")
        throw UsageError("record writes its session to a file, not to standard output");
    separateModuleOutput();
    reportModuleCrashes(options.timeout);
    protectFromOutputs(positional[0], "the library");
    // Opened before the library loads; written beside FILE and put in its
    // place only when the session is whole, the module unloaded.
    OutputFile file(positional[1]);
    GuardedLibrary library(positional[0], options.timeout);
    FileSink sink(file);
    {
        SessionWriter writer(sink, {"modhost record LIB FILE " + optionsLine(options)});
        SessionRecorder recorder(writer);
        // The recorder is an observer of the instances for exactly this stretch.
        struct Observing {
            explicit Observing(SessionRecorder& recorder)
            {
                sephost::HostInstance::observeInstances(&recorder);
            }
            ~Observing() { sephost::HostInstance::observeInstances(nullptr); }
        } observing(recorder);
        Session session(library.main(), renderSettings(options));
        if (!session.created())
            throw InputError(positional[0] + ": main returned no descriptor");
        const RenderScript script = scriptRender(options, session.facts());
        TracePrinter trace(session.facts());
        std::vector<RenderObserver*> observers;
        if (options.trace)
            observers.push_back(&trace);
        render(session, script, observers);
        recorder.finish();
    }
    file.finish();
    library.unload();
    file.commit();
    return ExitOk;
}

} // namespace modhost
