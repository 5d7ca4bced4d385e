// modhost lv2: the options of the LV2 bundle, handed to the bridge's bundle
// writer (bridge/bundle/) with what the module says of itself.
#include "cli/Commands.h"

#include "cli/CommandLine.h"
#include "harness/ModuleFacts.h"
#include "io/FilePaths.h"

#include "bundle/BundleWriter.h"
#include "bundle/DataEventProbe.h"

#include <string>
#include <vector>

namespace modhost {

const std::string Lv2Help =
    "usage: modhost lv2 LIB DIR [--cv] [--tempo PIN]... [--midi | --no-midi] [--timeout S]\n"
    "\n"
    "Loads the module library LIB, describes it and writes the LV2 bundle DIR:\n"
    "manifest.ttl, module.ttl, the port table bridge.ports, LIB copied in as\n"
    "Module.sep, the bridge's LV2 binary and its helper program. Copy DIR into\n"
    "~/.lv2 (or another folder of LV2_PATH) and any LV2 host finds the module.\n"
    "DIR must not exist, or be a bundle this command wrote, which is replaced.\n"
    "Nothing is left at DIR when the module cannot be loaded or described.\n"
    "\n"
    "Ports: a stream pin becomes an audio port, an Enumerated input a control\n"
    "port with its choices as scale points, a Boolean input a toggle, an\n"
    "Integer or Forwarded input an integer control port; an optional atom input\n"
    "carries pin updates at exact frames. Other pins have no port.\n"
    "\n"
    "A stream port carries the pin's samples as the module reads or writes them,\n"
    "which need not be audio: the tempo module's \"BPM\" takes raw tempos (120.0\n"
    "is 120 beats per minute) and its \"delay time\" gives a note's length in\n"
    "seconds / 100. A host may meter, fade or clip an audio port; in a modular\n"
    "host, such values belong on CV ports: use --cv for them, or --tempo BPM to\n"
    "have the tempo module follow the session's tempo.\n"
    "\n"
    "  --cv            stream pins become CV ports (for modular hosts)\n"
    "  --tempo PIN     the stream input PIN (a name or an index) follows the host's\n"
    "                  tempo instead of a port: an atom input takes the host's\n"
    "                  time:Position, whose beats per minute are PIN's samples from\n"
    "                  their frame on (120 until the host sends one); repeatable\n"
    "  --midi          a MIDI input: each MIDI message becomes a data event at its\n"
    "                  frame, its 16-bit word the status byte and first data byte,\n"
    "                  its 32-bit word the value (the last data byte; a pitch bend's\n"
    "                  14 bits, 8192 at rest). Without it, a module that takes data\n"
    "                  events gets one: lv2 runs a few blocks with and without data\n"
    "                  events, and any difference in the outputs or the calls to the\n"
    "                  host tells\n"
    "  --no-midi       no MIDI input, whatever the module does with data events\n"
    "  --timeout S     end modhost when a call into the module (or the load) does\n"
    "                  not return within S seconds, 1 or more (default 120)\n";

int runLv2(const std::vector<std::string>& words)
{
    Arguments arguments(words);
    sepbridge::BundleOptions options;
    options.cv = arguments.flag("--cv");
    const bool midi = arguments.flag("--midi");
    const bool noMidi = arguments.flag("--no-midi");
    const std::vector<std::string> tempoNames = arguments.values("--tempo");
    const unsigned timeout = takeTimeout(arguments);
    const std::vector<std::string> positional = arguments.finish();
    if (positional.size() != 2)
        throw UsageError(positional.size() < 2 ? "lv2 needs a library and a bundle folder"
                                               : "lv2 takes one library and one bundle folder");

    const ModuleFacts facts = learnModule(positional[0], 0, timeout);
    for (const std::string& name : tempoNames) {
        const PinFacts& pin = findPin(facts, name);
        if (!pin.isStream() || !pin.isInput())
            throw UsageError("--tempo " + name + ": the pin \"" + pin.name +
                "\" is not a stream input; the host's tempo feeds stream inputs only");
        options.tempoPins.push_back(pin.index);
    }
    if (midi && noMidi)
        throw UsageError("--midi and --no-midi exclude each other");
    options.midi = midi || (!noMidi && sepbridge::takesDataEvents(positional[0], facts, timeout));
    // Where the user meant, whatever folder the module took the process to.
    sepbridge::writeBundle(
        absolutePath(positional[1]), absolutePath(positional[0]), facts, options);
    return ExitOk;
}

} // namespace modhost
