// What a picture of a run (io/Plot.h) is fed from: a render, as one more of
// its observers, and a recorded session, as the file holds it. Frames count
// from the first frame of the first process call; a time stamp (an event's,
// a status report's) is placed by its distance, on the host's clock, from
// the sample time of the block it falls in.
#pragma once

#include "io/Plot.h"
#include "session/Render.h"
#include "session/SessionFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modhost {

// The stream pins of a module, in pin order.
std::vector<PlotStream> plotStreams(const ModuleFacts& facts);

// The words a mark carries: "quantize=1/8 note OneShot (1)", "data
// 0x00000007 0x0001", "delay time: Streaming (2)".
std::string describeEventMark(const ScriptEvent& event, const std::map<int32_t, std::string>& names,
    const std::map<int32_t, std::vector<PinChoice>>& choices = {});
std::string describeStatusMark(
    int32_t pin, int32_t status, const std::map<int32_t, std::string>& names);

// Feeds `run` from a render of the module of `facts` that starts at the
// host's sample time `startTime`: the input streams as they are fed, the
// outputs, the blocks, the events queued, the status reports and sleep
// requests.
class RenderPlotter : public RenderObserver {
public:
    RenderPlotter(PlotRun& run, const ModuleFacts& facts, uint32_t startTime);

    void queued(const ScriptEvent& event) override;
    void inputs(Session& session, const RenderBlock& block) override;
    void outputs(Session& session, const RenderBlock& block) override;
    void hostCall(const StampedCall& call) override;

private:
    void streams(Session& session, const RenderBlock& block, bool input);

    PlotRun& run;
    uint32_t startTime;
    std::vector<std::pair<int32_t, bool>> pins; // per plotted stream: pin, input
    std::map<int32_t, std::string> names;
    std::map<int32_t, std::vector<PinChoice>> choices;
};

// The streams of a recorded session (the pins whose samples it holds, named
// as it described them) and where each plotted stream's samples come from.
struct SessionStreams {
    std::vector<PlotStream> streams;
    std::map<std::pair<int32_t, bool>, size_t> index; // (pin, input) -> stream
    std::map<int32_t, std::string> names; // described pins
    uint64_t frames = 0; // of every process call, repeats included
};
SessionStreams sessionStreams(const RecordedSession& session);

// Draws a session into a run as its requests come, in order: as the file
// holds it, or as a replay makes them. Frame 0 is the first process call's
// first frame; a time stamp is placed by its distance on the host's clock
// from the last block's sample time (or the sample time the host last
// answered, before the first block).
class SessionPlotter {
public:
    SessionPlotter(const SessionStreams& streams, PlotRun& run);

    // A request other than a process call: the event it queues, a resume,
    // a new answer to the sample time, a list pin's choices.
    void request(const SessionRequest& request);
    // A process call of `frames` frames from the host's sample time `time`;
    // answers its first frame.
    uint64_t block(uint32_t time, uint64_t frames);
    // Its samples, through the pin's stream (none for a pin not plotted).
    void samples(int32_t pin, bool input, uint64_t frame, const float* values, size_t count);
    void samples(int32_t pin, bool input, uint64_t frame, const std::vector<SampleRun>& runs);
    // A call the module made in the last block.
    void call(int32_t opcode, int32_t index, int32_t value, uint32_t pointer);

private:
    const SessionStreams& streams;
    PlotRun& run;
    std::map<int32_t, std::vector<PinChoice>> choices;
    uint64_t done = 0; // frames processed
    uint64_t anchorFrame = 0; // the frame of the host's sample time anchorTime
    uint32_t anchorTime = 0;
    uint32_t blockTime = 0; // the last block's
    uint64_t blockFrames = 0;
};

// The whole of a recorded session, as recorded, into `run` (made with the
// session's streams and frames).
void plotRecordedSession(
    const RecordedSession& session, const SessionStreams& streams, PlotRun& run);

// "sleep request in samples 4..8": how a sleep request's mark reads.
std::string sleepMarkText(uint32_t blockStart, uint32_t blockEnd);

} // namespace modhost
