// modhost render: opens a module, feeds its input streams, queues the pin
// updates the command line names and writes its output streams, block by
// block as a host does. The outputs go to their files as they are rendered.
#include "cli/Commands.h"

#include "cli/CommandLine.h"
#include "cli/RenderOptions.h"
#include "harness/ModuleFacts.h"
#include "harness/Render.h"
#include "harness/RunPlot.h"
#include "harness/Trace.h"
#include "io/FilePaths.h"
#include "io/OutputFile.h"
#include "io/Plot.h"
#include "io/SignalFiles.h"
#include "sandbox/ChildProcess.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace modhost {

const std::string RenderHelp =
    std::string("usage: modhost render LIB [options]\n"
                "\n"
                "Opens the module library LIB, announces the sample rate and block size,\n"
                "feeds every input stream pin, queues pin updates and writes every output\n"
                "stream pin. Pins are named by name or index; list pins take a label or an\n"
                "integer value. Numbers are decimal.\n"
                "\n") +
    RenderOptionsHelp +
    "  --out PIN=FILE        write one output stream to FILE: .wav is 32-bit float\n"
    "                        WAV, anything else CSV; '-' is standard output\n"
    "  --out FILE            write every other output stream to one CSV file\n"
    "                        (default: every output stream as CSV on standard output)\n"
    "  --plot FILE           draw every stream over the frames as an SVG picture,\n"
    "                        with each event, status report and sleep request at\n"
    "                        its frame and the block boundaries; a long render is\n"
    "                        drawn as the least and greatest sample of each pixel\n";

namespace {

// The files --out names, opened before the library loads: a module that
// closes descriptors or changes the folder at load moves none of them.
class OutputFiles {
public:
    explicit OutputFiles(const std::vector<std::string>& outs)
    {
        for (const std::string& out : outs) {
            const size_t equals = out.find('=');
            if (equals == std::string::npos)
                sharedPath = out;
        }
        for (const std::string& out : outs) {
            const size_t equals = out.find('=');
            if (equals != std::string::npos)
                open(out.substr(equals + 1), out);
        }
        open(sharedPath, sharedPath);
    }

    // The file opened for `path`, handed over once.
    std::unique_ptr<OutputFile> take(const std::string& path)
    {
        for (auto& entry : files) {
            if (entry.first == absolutePath(path) && entry.second)
                return std::move(entry.second);
        }
        return std::make_unique<OutputFile>(path);
    }

    const std::string& shared() const { return sharedPath; }

private:
    void open(const std::string& path, const std::string& option)
    {
        const std::string target = absolutePath(path);
        for (const auto& entry : files) {
            if (entry.first == target && path != "-")
                throw UsageError("--out " + option + ": " + path + " is named twice");
        }
        files.emplace_back(target, std::make_unique<OutputFile>(path));
    }

    std::string sharedPath = "-";
    std::vector<std::pair<std::string, std::unique_ptr<OutputFile>>> files;
};

// Where each output stream goes: a WAV or CSV file of its own, or a column
// of the shared CSV.
class OutputWriters : public RenderObserver {
public:
    OutputWriters(const std::vector<std::string>& outs, const ModuleFacts& facts,
        const RenderOptions& options, OutputFiles& files)
    {
        const std::string sharedPath = files.shared();
        std::vector<std::pair<const PinFacts*, std::string>> own;
        for (const std::string& out : outs) {
            const size_t equals = out.find('=');
            if (equals == std::string::npos)
                continue;
            const PinFacts& pin = findPin(facts, out.substr(0, equals));
            if (!pin.isStream() || pin.isInput())
                throw UsageError(
                    "--out " + out + ": pin \"" + pin.name + "\" is not an output stream");
            const std::string path = out.substr(equals + 1);
            if (isWavPath(path) && options.frames > WavWriter::MaximumFrames)
                throw UsageError("--out " + out + ": a WAV file holds at most " +
                    std::to_string(WavWriter::MaximumFrames) + " frames");
            own.emplace_back(&pin, path);
        }
        std::vector<std::string> sharedNames;
        for (const PinFacts& pin : facts.pins) {
            if (!pin.isStream() || pin.isInput())
                continue;
            bool hasOwn = false;
            for (const auto& entry : own) {
                if (entry.first->index != pin.index)
                    continue;
                hasOwn = true;
                if (isWavPath(entry.second))
                    wavs.push_back({pin.index,
                        std::make_unique<WavWriter>(
                            files.take(entry.second), wavRate(options), options.frames)});
                else
                    csvs.push_back({{pin.index},
                        std::make_unique<CsvWriter>(
                            files.take(entry.second), std::vector<std::string>{pin.name})});
            }
            if (!hasOwn) {
                shared.pins.push_back(pin.index);
                sharedNames.push_back(pin.name);
            }
        }
        if (!shared.pins.empty())
            shared.writer = std::make_unique<CsvWriter>(files.take(sharedPath), sharedNames);
    }

    void outputs(Session& session, const RenderBlock& block) override
    {
        const size_t frames = static_cast<size_t>(block.frames);
        for (Wav& wav : wavs)
            wav.writer->append(session.stream(wav.pin) + block.offset, frames);
        for (Csv& csv : csvs)
            append(csv, session, block);
        if (shared.writer)
            append(shared, session, block);
    }

    // Every file complete and checked, none in place yet.
    void finish()
    {
        for (Wav& wav : wavs)
            wav.writer->finish();
        for (Csv& csv : csvs)
            csv.writer->finish();
        if (shared.writer)
            shared.writer->finish();
    }

    void commit()
    {
        for (Wav& wav : wavs)
            wav.writer->commit();
        for (Csv& csv : csvs)
            csv.writer->commit();
        if (shared.writer)
            shared.writer->commit();
    }

private:
    struct Wav {
        int32_t pin;
        std::unique_ptr<WavWriter> writer;
    };
    struct Csv {
        std::vector<int32_t> pins;
        std::unique_ptr<CsvWriter> writer;
    };

    static uint32_t wavRate(const RenderOptions& options)
    {
        return static_cast<uint32_t>(std::lround(options.sampleRate));
    }

    static void append(Csv& csv, Session& session, const RenderBlock& block)
    {
        std::vector<const float*> columns;
        for (const int32_t pin : csv.pins)
            columns.push_back(session.stream(pin) + block.offset);
        csv.writer->append(block.hostTime, columns, static_cast<size_t>(block.frames));
    }

    std::vector<Wav> wavs;
    std::vector<Csv> csvs;
    Csv shared;
};

// A line on standard error, rewritten in place about twice a second, while
// a long render (10,000,000 frames or more) runs with standard error on a
// terminal. It is erased when the render ends.
class ProgressLine : public RenderObserver {
public:
    explicit ProgressLine(uint64_t frames)
        : frames(frames)
    {
    }

    static bool wanted(uint64_t frames)
    {
        return frames >= LongRender && isatty(fileno(messageStream()));
    }

    void outputs(Session&, const RenderBlock& block) override
    {
        // At once, so that the user sees what runs, then twice a second.
        const auto now = std::chrono::steady_clock::now();
        if (drawn && now - shown < std::chrono::milliseconds(500))
            return;
        shown = now;
        const uint64_t done = block.done + static_cast<uint64_t>(block.frames);
        std::fprintf(messageStream(), "\rrendered %llu of %llu frames (%u %%)",
            static_cast<unsigned long long>(done), static_cast<unsigned long long>(frames),
            static_cast<unsigned>(done * 100 / frames));
        std::fflush(messageStream());
        drawn = true;
    }

    void finish()
    {
        if (drawn)
            std::fputs("\r\033[K", messageStream());
    }

private:
    static constexpr uint64_t LongRender = 10000000;
    uint64_t frames;
    std::chrono::steady_clock::time_point shown;
    bool drawn = false;
};

} // namespace

int runRender(const std::vector<std::string>& words)
{
    Arguments arguments(words);
    const RenderOptions options = takeRenderOptions(arguments);
    const std::vector<std::string> outs = arguments.values("--out");
    const std::string plotPath = takePlotPath(arguments);
    const std::string path = oneLibrary(arguments.finish(), "render");

    separateModuleOutput();
    reportModuleCrashes(options.timeout);
    protectFromOutputs(path, "the library");
    OutputFiles files(outs);
    std::unique_ptr<OutputFile> plotFile;
    if (!plotPath.empty())
        plotFile = std::make_unique<OutputFile>(plotPath);
    GuardedLibrary library(path, options.timeout);
    std::unique_ptr<OutputWriters> writers;
    {
        Session session(library.main(), renderSettings(options));
        if (!session.created())
            throw InputError(path + ": main returned no descriptor");
        // Everything the command line names is checked before the module runs.
        const RenderScript script = scriptRender(options, session.facts());
        writers = std::make_unique<OutputWriters>(outs, session.facts(), options, files);
        PlotRun plot(options.frames, plotStreams(session.facts()));
        RenderPlotter plotter(plot, session.facts(), options.startTime);
        TracePrinter trace(session.facts());
        std::vector<RenderObserver*> observers = {writers.get()};
        if (plotFile)
            observers.push_back(&plotter);
        if (options.trace)
            observers.push_back(&trace);
        ProgressLine progress(options.frames);
        if (ProgressLine::wanted(options.frames) && !options.trace)
            observers.push_back(&progress);
        render(session, script, observers);
        progress.finish();
        writers->finish();
        if (plotFile) {
            PlotHead head = plotHead("modhost render", path, session.facts().name, words);
            head.notes.push_back(std::to_string(options.frames) + " frames in blocks of " +
                std::to_string(options.blockSize) + " at " + formatRate(options.sampleRate) +
                " Hz, from the host's sample time " + std::to_string(options.startTime));
            plotFile->write(plotSvg(head, plot));
            plotFile->finish();
        }
    }
    // The files take their places once the module is done, its unload too.
    library.unload();
    writers->commit();
    if (plotFile)
        plotFile->commit();
    return ExitOk;
}

} // namespace modhost
