// modhost replay: plays a recorded session against a library and says
// whether everything came back bit for bit as recorded.
#include "cli/Commands.h"

#include "cli/CommandLine.h"
#include "harness/ModuleFacts.h"
#include "io/OutputFile.h"
#include "io/Plot.h"
#include "sandbox/ChildProcess.h"
#include "session/SessionParser.h"
#include "session/SessionReplay.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace modhost {

const std::string ReplayHelp =
    "usage: modhost replay LIB FILE [--blocks N | --blocks random[:SEED]]\n"
    "                               [--plot FILE] [--timeout S]\n"
    "\n"
    "Plays the session recorded in FILE (by modhost record) against the module\n"
    "library LIB: the same requests, events, input samples and host answers.\n"
    "Every answer, description, output sample and call to the host must come\n"
    "back bit for bit as recorded; the first difference is named. A session\n"
    "ends with its end line: one without (cut short) is not played. One of\n"
    "format 1, written before, has none and is played with a warning.\n"
    "\n"
    "  --blocks N            cut every run of process calls anew in blocks of N\n"
    "                        frames\n"
    "  --blocks random[:S]   ... in blocks of 1 to the longest recorded block,\n"
    "                        drawn from seed S (default 1), every other block in\n"
    "                        stream buffers at other addresses\n"
    "                        Outputs must still be identical and the calls come in\n"
    "                        the same order; sleep requests are compared by the\n"
    "                        sample from which the module asks (modhost's manual:\n"
    "                        share/doc/sep/modhost.md in the SDK).\n"
    "  --plot FILE           draw every stream over the frames as an SVG picture,\n"
    "                        with each event, status report, sleep request and\n"
    "                        resume at its frame and the block boundaries; when\n"
    "                        the session differs, the session as recorded and as\n"
    "                        replayed, the first difference marked\n"
    "  --timeout S           end modhost when a call into the module (or the load)\n"
    "                        does not return within S seconds, 1 or more (default\n"
    "                        120)\n";

namespace {

ReplayCut parseCut(const std::string& text)
{
    ReplayCut cut;
    if (text.empty())
        return cut;
    if (text.compare(0, 6, "random") == 0) {
        cut.kind = ReplayCut::Random;
        if (text.size() > 6) {
            if (text[6] != ':')
                throw UsageError("--blocks " + text + ": the form is random or random:SEED");
            cut.seed = parseUint32(text.substr(7), "--blocks random seed");
        }
        return cut;
    }
    cut.kind = ReplayCut::Fixed;
    cut.frames = parseUint32(text, "--blocks");
    if (cut.frames == 0 || cut.frames > LongestSessionBuffer)
        throw UsageError(
            "--blocks must be 1 to " + std::to_string(LongestSessionBuffer) + " frames");
    return cut;
}

// The module's name as the session's first description gives it.
std::string sessionModuleName(const RecordedSession& session)
{
    for (const SessionRequest& request : session.requests) {
        if (request.kind == SessionRequest::DescribeModule && request.result != 0)
            return request.name;
    }
    return std::string();
}

} // namespace

int runReplay(const std::vector<std::string>& words)
{
    Arguments arguments(words);
    const ReplayCut cut = parseCut(arguments.value("--blocks"));
    const unsigned timeout = takeTimeout(arguments);
    const std::string plotPath = takePlotPath(arguments);
    const std::vector<std::string> positional = arguments.finish();
    if (positional.size() != 2)
        throw UsageError("replay needs a library and a session file: modhost replay LIB FILE");
    const RecordedSession session = readSessionFile(positional[1]);
    const std::string warning = oldFormatWarning(session, positional[1]);
    if (!warning.empty())
        std::fprintf(messageStream(), "modhost replay: warning: %s\n", warning.c_str());
    std::unique_ptr<OutputFile> plotFile;
    if (!plotPath.empty())
        plotFile = std::make_unique<OutputFile>(plotPath);
    separateModuleOutput();
    reportModuleCrashes(timeout);
    GuardedLibrary library(positional[0], timeout);
    ReplayOutcome outcome;
    if (plotFile) {
        PlotHead head =
            plotHead("modhost replay", positional[0], sessionModuleName(session), words);
        head.notes.push_back("the session " + positional[1]);
        const DrawnReplay drawn = replayDrawn(library.main(), session, cut, head);
        plotFile->write(drawn.picture);
        plotFile->finish();
        outcome = drawn.outcome;
    } else {
        outcome = replaySession(library.main(), session, cut);
    }
    // The verdict and the picture come once the module is done, its unload too.
    library.unload();
    if (plotFile)
        plotFile->commit();
    if (!outcome.identical) {
        std::fprintf(reportStream(), "differs: %s\n", outcome.difference.c_str());
        return ExitCheckFailed;
    }
    std::fprintf(reportStream(), "identical: %llu requests, %llu frames, %llu host calls\n",
        static_cast<unsigned long long>(outcome.requests),
        static_cast<unsigned long long>(outcome.frames),
        static_cast<unsigned long long>(outcome.calls));
    return ExitOk;
}

} // namespace modhost
