// A recorded session drawn into a picture of a run (io/Plot.h): as the file
// holds it, or as a replay makes its requests. Frames count from the first
// frame of the first process call; a time stamp is placed by its distance,
// on the host's clock, from the sample time of the block it falls in.
#pragma once

#include "harness/RunPlot.h"
#include "session/SessionFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modhost {

// Which requests a picture of a session draws, asked once of each in
// order: it follows one instance at a time, the one created while it
// followed none; the requests of a second instance alive beside it are
// left out.
class FollowedInstance {
public:
    bool follows(const SessionRequest& request);

private:
    int32_t followed = 0; // the instance drawn; 0 while none is
};

// The streams of a recorded session (the pins whose samples the instances
// it draws hold, named as they described them) and where each plotted
// stream's samples come from.
struct SessionStreams {
    std::vector<PlotStream> streams;
    std::map<std::pair<int32_t, bool>, size_t> index; // (pin, input) -> stream
    std::map<int32_t, std::string> names; // described pins
    uint64_t frames = 0; // of every process call drawn, repeats included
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

    // Whether the picture draws the request (FollowedInstance), asked once
    // of each in order.
    bool follows(const SessionRequest& request) { return followed.follows(request); }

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
    FollowedInstance followed;
};

// The whole of a recorded session, as recorded, into `run` (made with the
// session's streams and frames).
void plotRecordedSession(
    const RecordedSession& session, const SessionStreams& streams, PlotRun& run);

} // namespace modhost
