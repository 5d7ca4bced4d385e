#include "cli/RenderOptions.h"

#include "base/Quoting.h"
#include "harness/Trace.h"
#include "io/SignalFiles.h"

#include "host/NumberText.h"

#include <sep/abi/Events.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace modhost {

const char RenderOptionsHelp[] =
    "  --frames N            frames to render (default: one block); 0 makes one\n"
    "                        process call of 0 frames, which applies every update\n"
    "  --block N             block size announced and used, 1 to 1048576\n"
    "                        (default 1024)\n"
    "  --rate HZ             sample rate announced, 1 to 10000000 (default 44100)\n"
    "  --start T             the host's sample time at open (default 0)\n"
    "  --host-pins N         the host's pin count answered at open (default 0)\n"
    "  --set PIN=SOURCE      an input stream, one of:\n"
    "                          a number                 that value throughout\n"
    "                          ramp:FROM:TO             linear over the frames\n"
    "                          sine:FREQ:AMP[:OFFSET]   OFFSET + AMP sin(2 pi FREQ t),\n"
    "                                                   starting at OFFSET, rising\n"
    "                          square:FREQ:AMP[:OFFSET] OFFSET + AMP for the first\n"
    "                                                   half of each cycle, - AMP after\n"
    "                          pulse:FREQ:AMP[:OFFSET]  OFFSET + AMP on the first frame\n"
    "                                                   of each cycle, OFFSET between\n"
    "                          noise:AMP[:OFFSET[:SEED]] uniform white noise within AMP\n"
    "                                                   of OFFSET; SEED (default 1)\n"
    "                                                   picks which\n"
    "                          file:PATH                one value per line, or a mono\n"
    "                                                   32-bit float .wav; the last\n"
    "                                                   value holds\n"
    "                        FREQ is in Hz at --rate, OFFSET 0 when left out. Default:\n"
    "                        the pin's default text, else 0.\n"
    "  --set PIN=VALUE       any other input pin: an update at the first sample,\n"
    "                        status Steady; VALUE as --at takes it, e.g.\n"
    "                        --set quantize=\"1/8 note\" or --set mute=on\n"
    "  --at T:PIN=VALUE[:S]  an update of an input pin T samples after the start\n"
    "                        (T below --frames); S is steady, oneshot (default),\n"
    "                        streaming or an integer status. On a stream pin it\n"
    "                        sets the pin's status only: its samples come from\n"
    "                        --set. PIN may be any index below --host-pins;\n"
    "                        VALUE a label, on or off for a Boolean pin, or any\n"
    "                        32-bit value (-2147483648 to 4294967295, or 0x...),\n"
    "                        one that is not in a list pin's choices with a\n"
    "                        warning.\n"
    "  --at T:data:WORD[:WORD16]\n"
    "                        a data event T samples after the start: the module's\n"
    "                        onDataEvent gets the 32-bit WORD and the low 16 bits\n"
    "                        of WORD16 (default 0); both any 32-bit value\n"
    "  --trace               print every call the module makes to the host on\n"
    "                        standard error, stamped with the request it came in\n"
    "  --timeout S           end modhost when a call into the module (or the load)\n"
    "                        does not return within S seconds, 1 or more\n"
    "                        (default 120)\n";

RenderOptions takeRenderOptions(Arguments& arguments)
{
    RenderOptions options;
    options.trace = arguments.flag("--trace");
    options.timeout = takeTimeout(arguments);
    options.blockSize = static_cast<int32_t>(
        parseInteger(arguments.value("--block", "1024"), "--block", 1, MaximumBlockSize));
    const std::string rateText = arguments.value("--rate", "44100");
    const float rate = parseFloat(rateText, "--rate", false);
    if (!(rate >= 1.0f && rate <= MaximumSampleRate))
        throw UsageError("--rate: " + rateText + " Hz is not a sample rate from 1 to 10000000 Hz");
    options.sampleRate = rate;
    options.startTime = parseUint32(arguments.value("--start", "0"), "--start");
    options.hostPins = parseInt32(arguments.value("--host-pins", "0"), "--host-pins");
    const std::string frames = arguments.value("--frames");
    options.frames = frames.empty()
        ? static_cast<uint64_t>(options.blockSize)
        : static_cast<uint64_t>(parseInteger(frames, "--frames", 0, 0xFFFFFFFFll));
    options.sets = arguments.values("--set");
    options.ats = arguments.values("--at");
    return options;
}

SessionSettings renderSettings(const RenderOptions& options)
{
    return renderSettings(
        options.blockSize, options.sampleRate, options.startTime, options.hostPins);
}

namespace {

std::vector<std::string> splitColons(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

// SHAPE:FREQ:AMP[:OFFSET], or noise:AMP[:OFFSET[:SEED]]; `text` is what
// follows the shape's name and its colon.
Waveform parseWave(
    Waveform::Shape shape, const std::string& text, float sampleRate, const std::string& what)
{
    const std::string name = shapeName(shape);
    const bool noise = shape == Waveform::Noise;
    const std::string form = noise ? "noise:AMP[:OFFSET[:SEED]]" : name + ":FREQ:AMP[:OFFSET]";
    const std::vector<std::string> parts = splitColons(text);
    const size_t fewest = noise ? 1 : 2;
    if (parts.size() < fewest || parts.size() > fewest + (noise ? 2 : 1))
        throw UsageError(what + ": " + (noise ? "noise" : "a " + name) + " is " + form);
    Waveform wave;
    wave.shape = shape;
    size_t next = 0;
    if (!noise) {
        const float frequency = parseFloat(parts[next++], what + " (FREQ, in Hz)", false);
        if (frequency < 0.0f)
            throw UsageError(what + ": FREQ " + parts[0] + " Hz is below 0");
        wave.cyclesPerFrame = static_cast<double>(frequency) / sampleRate;
    }
    wave.amplitude = parseFloat(parts[next++], what + " (AMP)", false);
    if (next < parts.size())
        wave.offset = parseFloat(parts[next++], what + " (OFFSET)", false);
    if (next < parts.size())
        wave.seed = parseUint32(parts[next], what + " (SEED)");
    return wave;
}

StreamSource parseSource(const PinFacts& pin, const std::string& text, float sampleRate)
{
    StreamSource source;
    const std::string what = "--set " + pin.name;
    const Waveform::Shape shapes[] = {
        Waveform::Sine, Waveform::Square, Waveform::Pulse, Waveform::Noise};
    for (const Waveform::Shape shape : shapes) {
        const std::string prefix = std::string(shapeName(shape)) + ":";
        if (text.compare(0, prefix.size(), prefix) == 0) {
            source.kind = StreamSource::Wave;
            source.wave = parseWave(shape, text.substr(prefix.size()), sampleRate, what);
            return source;
        }
    }
    if (text.compare(0, 5, "ramp:") == 0) {
        const size_t colon = text.find(':', 5);
        if (colon == std::string::npos)
            throw UsageError(what + ": a ramp is ramp:FROM:TO");
        source.kind = StreamSource::Ramp;
        source.from = parseFloat(text.substr(5, colon - 5), what);
        source.to = parseFloat(text.substr(colon + 1), what);
    } else if (text.compare(0, 5, "file:") == 0) {
        source.kind = StreamSource::File;
        uint32_t fileRate = 0;
        const std::string path = text.substr(5);
        source.samples = readSamples(path, &fileRate);
        // The samples are fed one per frame whatever the file's rate says.
        if (fileRate != 0 && static_cast<float>(fileRate) != sampleRate)
            std::fprintf(messageStream(),
                "modhost: warning: %s is at %u Hz, the render at %g Hz; its samples are fed one "
                "per frame\n",
                printable(path).c_str(), static_cast<unsigned>(fileRate),
                static_cast<double>(sampleRate));
    } else {
        source.from = parseFloat(text, what);
    }
    return source;
}

StreamSource defaultSource(const PinFacts& pin)
{
    StreamSource source;
    float value = 0.0f;
    if (pin.hasDefault && sephost::tryParseFloat(pin.defaultText, value))
        source.from = value;
    return source;
}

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
    return text == "steady" || text == "oneshot" || text == "streaming" ||
        sephost::tryParseInt32(text, ignored);
}

// A host updates input pins only.
void requireInput(const PinFacts& pin, const std::string& option)
{
    if (!pin.isInput())
        throw UsageError(option + ": pin \"" + pin.name + "\" is an output");
}

// A 32-bit value as an update writes it: -2147483648 to 4294967295, or in
// hexadecimal (0x...). Too many digits saturate, and so fall outside.
bool readWord(const std::string& text, long long& number)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t first = hex ? 2 : !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (first >= text.size() ||
        text.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789", first) !=
            std::string::npos)
        return false;
    number = std::strtoll(text.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10);
    return true;
}

bool inWordRange(long long number)
{
    return number >= std::numeric_limits<int32_t>::min() &&
        number <= static_cast<long long>(std::numeric_limits<uint32_t>::max());
}

// Whether `text` reads as a value an update of `pin` can carry.
bool isValue(const PinFacts* pin, const std::string& text)
{
    long long number = 0;
    return (pin != nullptr && sephost::choiceLabelled(pin->choices, text) != nullptr) ||
        (readWord(text, number) && inWordRange(number));
}

bool isBoolean(const PinFacts* pin)
{
    return pin != nullptr && static_cast<uint32_t>(pin->dataType) == sep::Boolean;
}

// A value an update carries: a label of the pin's list, on or off for a
// Boolean, or any 32-bit value. A host may send a list pin a value that is
// none of its choices; that is worth a warning, not a refusal.
int32_t updateValue(const PinFacts* pin, const std::string& text, const std::string& option)
{
    if (pin != nullptr) {
        if (const PinChoice* choice = sephost::choiceLabelled(pin->choices, text))
            return choice->value;
    }
    if (isBoolean(pin) && (text == "on" || text == "off"))
        return text == "on" ? 1 : 0;
    long long number = 0;
    const bool parsed = readWord(text, number);
    if (!parsed && pin != nullptr && !pin->choices.empty())
        pinValue(*pin, text); // throws, naming the labels
    if (!parsed && isBoolean(pin))
        throw UsageError(option + ": '" + text + "' is not a value of Boolean pin \"" + pin->name +
            "\": on, off or a 32-bit value");
    if (!parsed || !inWordRange(number))
        throw UsageError(option + ": '" + text +
            "' is not a 32-bit value (-2147483648 to 4294967295, or 0x0 to 0xffffffff)");
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(number));
    if (pin != nullptr && !pin->choices.empty()) {
        bool listed = false;
        for (const PinChoice& choice : pin->choices)
            listed = listed || choice.value == value;
        if (!listed)
            std::fprintf(messageStream(),
                "modhost: warning: %s: %lld is none of the values of list pin \"%s\"; it is sent "
                "as it is\n",
                printable(option).c_str(), number, printable(pin->name).c_str());
    }
    return value;
}

// --at on an input stream sets its status only. Its value is still sent,
// so it must be a 32-bit value, and one other than 0 is worth a warning:
// the user most likely meant it as a sample.
void checkStreamValue(const PinFacts& pin, const std::string& value, const std::string& option)
{
    const std::string feed = "--at on stream pin \"" + pin.name +
        "\" sets only its status; its samples come from --set " + pin.name + "=VALUE, " + pin.name +
        "=ramp:FROM:TO, " + pin.name + "=sine:FREQ:AMP (or square, pulse, noise) or " + pin.name +
        "=file:PATH";
    long long number = 0;
    if (!readWord(value, number) || !inWordRange(number))
        throw UsageError(option + ": " + feed);
    if (number != 0)
        std::fprintf(messageStream(), "modhost: warning: %s: the value %s is not used: %s\n",
            printable(option).c_str(), printable(value).c_str(), printable(feed).c_str());
}

// "T:PIN=VALUE[:STATUS]"; labels may hold ':' themselves, so only a final
// part that reads as a status is taken as one. PIN may also be an index
// past the described pins, below the host's pin count: a host may update
// every pin it counts, knowing nothing of those but their index.
// "T:data:WORD[:WORD16]": a data event, whose two words reach onDataEvent.
ScriptEvent parseDataEvent(uint32_t at, const std::string& words, const std::string& option)
{
    const std::vector<std::string> parts = splitColons(words);
    if (parts.empty() || parts.size() > 2)
        throw UsageError(option + ": a data event is T:data:WORD[:WORD16]");
    int32_t word[2] = {0, 0};
    for (size_t i = 0; i < parts.size(); ++i) {
        long long number = 0;
        if (!readWord(parts[i], number) || !inWordRange(number))
            throw UsageError(option + ": '" + parts[i] +
                "' is not a 32-bit value (-2147483648 to 4294967295, or 0x0 to 0xffffffff)");
        word[i] = static_cast<int32_t>(static_cast<uint32_t>(number));
    }
    if (parts.size() == 2 && (word[1] < -32768 || word[1] > 65535))
        std::fprintf(stderr,
            "modhost: warning: %s: %s does not fit 16 bits; the module gets its low 16 bits, %u\n",
            printable(option).c_str(), printable(parts[1]).c_str(),
            static_cast<unsigned>(static_cast<uint32_t>(word[1]) & 0xFFFFu));
    return {at, sep::DataEvent, word[0], word[1], 0};
}

ScriptEvent parseAt(const RenderOptions& options, const ModuleFacts& facts, const std::string& text)
{
    const std::string option = "--at " + text;
    const size_t colon = text.find(':');
    const size_t equals = text.find('=');
    const bool data = colon != std::string::npos && equals == std::string::npos &&
        text.compare(colon + 1, 5, "data:") == 0;
    if (!data && (colon == std::string::npos || equals == std::string::npos || equals < colon))
        throw UsageError(option + ": the form is T:PIN=VALUE[:STATUS] or T:data:WORD[:WORD16]");
    const uint32_t time = parseUint32(text.substr(0, colon), "--at time");
    if (time >= std::max<uint64_t>(options.frames, 1))
        throw UsageError(option + ": sample " + std::to_string(time) +
            " is past the end of the render (" + std::to_string(options.frames) + " frames)");
    if (data)
        return parseDataEvent(options.startTime + time, text.substr(colon + 6), option);
    const std::string name = text.substr(colon + 1, equals - colon - 1);
    const PinFacts* pin = nullptr;
    int32_t index = 0;
    const bool counted = sephost::tryParseInt32(name, index) &&
        index >= static_cast<int32_t>(facts.pins.size()) && index < options.hostPins;
    if (!counted) {
        try {
            pin = &findPin(facts, name);
        } catch (const UsageError& error) {
            if (options.hostPins > static_cast<int32_t>(facts.pins.size()))
                throw UsageError(std::string(error.what()) + ", and the host counts pins up to " +
                    std::to_string(options.hostPins - 1));
            throw;
        }
        requireInput(*pin, option);
        index = pin->index;
    }
    std::string value = text.substr(equals + 1);
    int32_t status = sep::OneShot;
    const size_t last = value.rfind(':');
    if (last != std::string::npos && isStatusWord(value.substr(last + 1))) {
        status = parseStatus(value.substr(last + 1));
        value = value.substr(0, last);
    } else if (last != std::string::npos && !isValue(pin, value) &&
        isValue(pin, value.substr(0, last))) {
        throw UsageError(option + ": \"" + value.substr(last + 1) +
            "\" is not a status; a status is steady, oneshot, streaming or an integer");
    }
    if (pin != nullptr && pin->isStream())
        checkStreamValue(*pin, value, option);
    return {
        options.startTime + time, sep::PinUpdate, status, updateValue(pin, value, option), index};
}

} // namespace

RenderScript scriptRender(const RenderOptions& options, const ModuleFacts& facts)
{
    RenderScript script;
    script.frames = options.frames;
    for (const std::string& set : options.sets) {
        const size_t equals = set.find('=');
        if (equals == std::string::npos)
            throw UsageError("--set " + set + ": the form is PIN=VALUE");
        const PinFacts& pin = findPin(facts, set.substr(0, equals));
        requireInput(pin, "--set " + set);
        const std::string value = set.substr(equals + 1);
        if (pin.isStream())
            script.sources[pin.index] = parseSource(pin, value, options.sampleRate);
        else
            script.events.push_back({options.startTime, sep::PinUpdate, sep::Steady,
                updateValue(&pin, value, "--set " + set), pin.index});
    }
    for (const std::string& at : options.ats)
        script.events.push_back(parseAt(options, facts, at));
    for (const PinFacts& pin : facts.pins) {
        if (pin.isStream() && pin.isInput() && script.sources.count(pin.index) == 0)
            script.sources[pin.index] = defaultSource(pin);
    }
    // Times are at most --frames past the start, so their distance from it
    // orders them even across the clock's wrap.
    std::stable_sort(script.events.begin(), script.events.end(),
        [&options](const ScriptEvent& a, const ScriptEvent& b) {
            return a.timeStamp - options.startTime < b.timeStamp - options.startTime;
        });
    return script;
}

void TracePrinter::hostCall(const StampedCall& call)
{
    const std::string during = call.inProcess
        ? "samples " + std::to_string(call.blockStart) + ".." + std::to_string(call.blockEnd)
        : std::string(call.request);
    std::fprintf(
        messageStream(), "%-18s %s\n", during.c_str(), describeHostCall(call.call, &facts).c_str());
}

} // namespace modhost
