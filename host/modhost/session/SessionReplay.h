// Plays a recorded session against a module library and compares what comes
// back bit for bit: every answer of the dispatch entry, every description,
// every output sample and every call to the host. The first difference ends
// the replay and is named: the sample, pin and both values, or the call.
//
// A session can be replayed in other block cuts. The frames of each stretch
// of process calls that follow each other without another request between
// them are then cut anew (the host's sample time of each new block is its
// answer to opcode 3). Outputs and the requests outside those stretches are
// still compared exactly, the calls inside them in order but not by block.
// Sleep requests are compared by when they start: after each other call the
// first sleep request must come in a block that shares a sample with the
// block of the session's first one, and the last block of a stretch must ask
// to sleep exactly when the session's did. Their number follows the cut.
#pragma once

#include "session/SessionFile.h"
#include "session/SessionPlot.h"

#include "host/ModuleLibrary.h"

#include <cstdint>
#include <string>

namespace modhost {

struct ReplayCut {
    enum Kind { Recorded, Fixed, Random };
    Kind kind = Recorded;
    uint32_t frames = 0; // Fixed: frames per block
    uint32_t seed = 1; // Random: block sizes 1 to the stretch's longest block
};

struct ReplayOutcome {
    bool identical = true;
    std::string difference; // the first one, when not identical
    uint64_t differenceFrame = 0; // where it is, in frames processed before it
    uint64_t requests = 0; // requests replayed, process calls as cut
    uint64_t frames = 0;
    uint64_t calls = 0;
};

// What replay --plot draws of the replay: `run` is made with `streams`,
// the session's (sessionStreams).
struct ReplayPlot {
    const SessionStreams& streams;
    PlotRun& run;
};

// Throws InputError when main gives no descriptor. With `plot`, what the
// library gives is drawn into it as it comes, up to the first difference.
ReplayOutcome replaySession(sephost::MainFunction main, const RecordedSession& session,
    const ReplayCut& cut, const ReplayPlot* plot = nullptr);

// A replay and its picture (an SVG document): of the replay when it comes
// back identical, else of the session as recorded and as replayed, over
// each other, the first difference marked; `names` name the two. `head` is
// the picture's; a line is added saying how the replay went.
struct DrawnReplay {
    ReplayOutcome outcome;
    std::string picture;
};
DrawnReplay replayDrawn(sephost::MainFunction main, const RecordedSession& session,
    const ReplayCut& cut, PlotHead head,
    const std::pair<std::string, std::string>& names = {"recorded", "replayed"});

} // namespace modhost
