// modhost render: opens a module, feeds its input streams, queues the pin
// updates the command line names and writes its output streams, block by
// block as a host does.
#include "cli/Commands.h"

#include "cli/CommandLine.h"
#include "io/SignalFiles.h"
#include "sandbox/ChildProcess.h"
#include "session/ModuleFacts.h"
#include "session/Trace.h"

#include "framework/Pin.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace modhost {

const char RenderHelp[] =
    "usage: modhost render LIB [options]\n"
    "\n"
    "Opens the module library LIB, announces the sample rate and block size,\n"
    "feeds every input stream pin, queues pin updates and writes every output\n"
    "stream pin. Pins are named by name or index; list pins take a label or an\n"
    "integer value.\n"
    "\n"
    "  --frames N            frames to render (default: one block); 0 makes one\n"
    "                        process call of 0 frames, which applies every update\n"
    "  --block N             block size announced and used (default 1024)\n"
    "  --rate HZ             sample rate announced (default 44100)\n"
    "  --start T             the host's sample time at open (default 0)\n"
    "  --host-pins N         the host's pin count answered at open (default 0)\n"
    "  --set PIN=SOURCE      an input stream: a number, ramp:FROM:TO (linear over\n"
    "                        the frames) or file:PATH (one value per line, or a mono\n"
    "                        32-bit float .wav; the last value holds). Default: the\n"
    "                        pin's default text, else 0.\n"
    "  --set PIN=VALUE       any other pin: an update at the first sample, status\n"
    "                        Steady; e.g. --set quantize=\"1/8 note\"\n"
    "  --at T:PIN=VALUE[:S]  an update T samples after the start; S is steady,\n"
    "                        oneshot (default), streaming or an integer status\n"
    "  --out PIN=FILE        write one output stream to FILE: .wav is 32-bit float\n"
    "                        WAV, anything else CSV; '-' is standard output\n"
    "  --out FILE            write every output stream to one CSV file\n"
    "                        (default: every output stream as CSV on standard output)\n"
    "  --trace               print every call the module makes to the host on\n"
    "                        standard error, stamped with the block's samples\n"
    "\n"
    "Exit codes: 0 rendered, 64 bad usage, 66 a library or file that cannot be used,\n"
    "70 the module crashed.\n";

namespace {

struct StreamSource {
    enum Kind { Constant, Ramp, File } kind = Constant;
    float from = 0.0f;
    float to = 0.0f;
    std::vector<float> samples;

    float at(int64_t frame, int64_t frames) const
    {
        switch (kind) {
        case Ramp:
            // Computed in double from the frame so that long ramps do not drift.
            return frames <= 1 ? from
                               : static_cast<float>(from + (static_cast<double>(to) - from) *
                                                               static_cast<double>(frame) /
                                                               static_cast<double>(frames - 1));
        case File:
            return samples[static_cast<size_t>(std::min<int64_t>(frame, static_cast<int64_t>(samples.size()) - 1))];
        default:
            return from;
        }
    }
};

StreamSource parseSource(const PinFacts& pin, const std::string& text)
{
    StreamSource source;
    const std::string what = "--set " + pin.name;
    if (text.compare(0, 5, "ramp:") == 0) {
        const size_t colon = text.find(':', 5);
        if (colon == std::string::npos)
            throw UsageError(what + ": a ramp is ramp:FROM:TO");
        source.kind = StreamSource::Ramp;
        source.from = parseFloat(text.substr(5, colon - 5), what);
        source.to = parseFloat(text.substr(colon + 1), what);
    } else if (text.compare(0, 5, "file:") == 0) {
        source.kind = StreamSource::File;
        source.samples = readSamples(text.substr(5));
    } else {
        source.from = parseFloat(text, what);
    }
    return source;
}

struct PinUpdate {
    uint32_t time; // samples after the start
    int32_t pin;
    int32_t status;
    int32_t value;
};

int32_t parseStatus(const std::string& text)
{
    if (text == "steady")
        return sep::Steady;
    if (text == "oneshot")
        return sep::OneShot;
    if (text == "streaming")
        return sep::Streaming;
    return parseInt32(text, "--at status");
}

bool isStatusWord(const std::string& text)
{
    int32_t ignored = 0;
    return text == "steady" || text == "oneshot" || text == "streaming" || tryParseInt32(text, ignored);
}

// "T:PIN=VALUE[:STATUS]"; labels may hold ':' themselves, so only a final
// part that reads as a status is taken as one.
PinUpdate parseAt(const ModuleFacts& facts, const std::string& text)
{
    const size_t colon = text.find(':');
    const size_t equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon)
        throw UsageError("--at " + text + ": the form is T:PIN=VALUE[:STATUS]");
    PinUpdate update{};
    update.time = parseUint32(text.substr(0, colon), "--at time");
    const PinFacts& pin = findPin(facts, text.substr(colon + 1, equals - colon - 1));
    std::string value = text.substr(equals + 1);
    update.status = sep::OneShot;
    const size_t last = value.rfind(':');
    if (last != std::string::npos && isStatusWord(value.substr(last + 1))) {
        update.status = parseStatus(value.substr(last + 1));
        value = value.substr(0, last);
    }
    update.pin = pin.index;
    update.value = pinValue(pin, value);
    return update;
}

struct Output {
    const PinFacts* pin;
    std::string path;
};

} // namespace

int runRender(const std::vector<std::string>& words)
{
    Arguments arguments(words);
    const bool trace = arguments.flag("--trace");
    const int32_t block = parseInt32(arguments.value("--block", "1024"), "--block");
    const float rate = parseFloat(arguments.value("--rate", "44100"), "--rate");
    const uint32_t start = parseUint32(arguments.value("--start", "0"), "--start");
    const int32_t hostPins = parseInt32(arguments.value("--host-pins", "0"), "--host-pins");
    const std::string framesText = arguments.value("--frames");
    const std::vector<std::string> sets = arguments.values("--set");
    const std::vector<std::string> ats = arguments.values("--at");
    const std::vector<std::string> outs = arguments.values("--out");
    const std::vector<std::string> positional = arguments.finish();
    if (positional.size() != 1)
        throw UsageError(positional.empty() ? "render needs a library" : "render takes one library");
    if (block <= 0)
        throw UsageError("--block must be at least 1");
    const int64_t frames = framesText.empty() ? block : parseInt32(framesText, "--frames");
    if (frames < 0)
        throw UsageError("--frames must not be negative");

    reportModuleCrashes();
    sephost::ModuleLibrary library;
    loadLibrary(library, positional[0]);
    const std::unique_ptr<sephost::HostInstance> created = createInstance(library);
    sephost::HostInstance& instance = *created;
    const ModuleFacts facts = describeModule(instance);

    // Everything the command line names is checked before the module runs.
    std::map<int32_t, StreamSource> sources;
    std::vector<PinUpdate> updates;
    for (const std::string& set : sets) {
        const size_t equals = set.find('=');
        if (equals == std::string::npos)
            throw UsageError("--set " + set + ": the form is PIN=VALUE");
        const PinFacts& pin = findPin(facts, set.substr(0, equals));
        const std::string value = set.substr(equals + 1);
        if (pin.isStream() && !pin.isInput())
            throw UsageError("--set " + set + ": pin \"" + pin.name + "\" is an output");
        if (pin.isStream())
            sources[pin.index] = parseSource(pin, value);
        else
            updates.push_back({0, pin.index, sep::Steady, pinValue(pin, value)});
    }
    for (const std::string& at : ats)
        updates.push_back(parseAt(facts, at));

    std::vector<Output> outputs;
    std::string sharedCsv = "-";
    for (const std::string& out : outs) {
        const size_t equals = out.find('=');
        if (equals == std::string::npos) {
            sharedCsv = out;
            continue;
        }
        const PinFacts& pin = findPin(facts, out.substr(0, equals));
        if (!pin.isStream() || pin.isInput())
            throw UsageError("--out " + out + ": pin \"" + pin.name + "\" is not an output stream");
        outputs.push_back({&pin, out.substr(equals + 1)});
    }

    // Buffers of one block each, connected once; every pin gets its own.
    std::vector<std::vector<float>> buffers(facts.pins.size());
    std::vector<std::vector<float>> rendered(facts.pins.size());
    for (const PinFacts& pin : facts.pins) {
        if (!pin.isStream())
            continue;
        buffers[static_cast<size_t>(pin.index)].assign(static_cast<size_t>(block), 0.0f);
        if (pin.isInput() && sources.count(pin.index) == 0) {
            StreamSource fallback;
            float value = 0.0f;
            if (pin.hasDefault && tryParseFloat(pin.defaultText, value))
                fallback.from = value;
            sources[pin.index] = fallback;
        }
    }

    // What the trace stamps a call with: the request it came in.
    std::string during = "create";
    if (trace) {
        instance.observer = [&](const sephost::HostCall& call) {
            std::fprintf(stderr, "%-18s %s\n", during.c_str(), describeHostCall(call, &facts).c_str());
        };
    }
    instance.answers().sampleTime = start;
    instance.answers().pinCount = hostPins;
    during = "open";
    instance.open();
    during = "set sample rate";
    instance.setSampleRate(rate);
    during = "set block size";
    instance.setBlockSize(block);
    during = "connect";
    for (const PinFacts& pin : facts.pins) {
        if (pin.isStream())
            instance.connectStream(pin.index, buffers[static_cast<size_t>(pin.index)].data());
    }
    during = "queue events";
    std::stable_sort(updates.begin(), updates.end(),
                     [](const PinUpdate& a, const PinUpdate& b) { return a.time < b.time; });
    for (const PinUpdate& update : updates)
        instance.queuePinUpdate(start + update.time, update.pin, update.status, update.value);

    if (frames == 0) {
        during = "samples " + std::to_string(start) + ".." + std::to_string(start);
        instance.answers().sampleTime = start;
        instance.process(0, 0);
    }
    for (int64_t done = 0; done < frames;) {
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
        for (const auto& entry : sources) {
            std::vector<float>& buffer = buffers[static_cast<size_t>(entry.first)];
            for (int32_t i = 0; i < count; ++i)
                buffer[static_cast<size_t>(i)] = entry.second.at(done + i, frames);
        }
        const uint32_t first = start + static_cast<uint32_t>(done);
        during = "samples " + std::to_string(first) + ".." + std::to_string(first + static_cast<uint32_t>(count));
        instance.answers().sampleTime = first;
        instance.process(0, count);
        for (const PinFacts& pin : facts.pins) {
            if (pin.isStream() && !pin.isInput()) {
                const std::vector<float>& buffer = buffers[static_cast<size_t>(pin.index)];
                rendered[static_cast<size_t>(pin.index)].insert(rendered[static_cast<size_t>(pin.index)].end(),
                                                                buffer.begin(), buffer.begin() + count);
            }
        }
        done += count;
    }
    during = "close";
    instance.close();

    std::vector<std::string> csvNames;
    std::vector<const std::vector<float>*> csvColumns;
    for (const PinFacts& pin : facts.pins) {
        if (!pin.isStream() || pin.isInput())
            continue;
        const std::vector<float>& samples = rendered[static_cast<size_t>(pin.index)];
        bool ownFile = false;
        for (const Output& output : outputs) {
            if (output.pin->index != pin.index)
                continue;
            ownFile = true;
            if (isWavPath(output.path))
                writeWav(output.path, samples, rate);
            else
                writeCsv(output.path, start, {pin.name}, {&samples});
        }
        if (!ownFile) {
            csvNames.push_back(pin.name);
            csvColumns.push_back(&samples);
        }
    }
    if (!csvColumns.empty())
        writeCsv(sharedCsv, start, csvNames, csvColumns);
    return ExitOk;
}

} // namespace modhost
