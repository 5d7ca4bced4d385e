// What a picture of a run (io/Plot.h) is fed from: a render, as one more of
// its observers, and the marks every picture of a run shares (a recorded
// session's, session/SessionPlot.h, too). Frames count from the first frame
// of the first process call; a time stamp (an event's, a status report's) is
// placed by its distance, on the host's clock, from the sample time of the
// block it falls in.
#pragma once

#include "harness/Render.h"
#include "io/Plot.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modhost {

// The stream pins of a module, in pin order.
std::vector<PlotStream> plotStreams(const ModuleFacts& facts);

// A pin as marks and streams name it: its name, else "pin 3".
std::string pinName(int32_t pin, const std::map<int32_t, std::string>& names);

// The words a mark carries: "quantize=1/8 note OneShot (1)", "data
// 0x00000007 0x0001", "delay time: Streaming (2)".
std::string describeEventMark(const ScriptEvent& event, const std::map<int32_t, std::string>& names,
    const std::map<int32_t, std::vector<PinChoice>>& choices = {});
std::string describeStatusMark(
    int32_t pin, int32_t status, const std::map<int32_t, std::string>& names);
// The mark of a queued event: an update or a data event.
PlotMark eventMark(const ScriptEvent& event);
// The frame `time` lies at, `time` being near `anchorTime`, which is frame
// `anchorFrame`: the clock wraps, so only the distance counts.
uint64_t frameNear(uint32_t time, uint32_t anchorTime, uint64_t anchorFrame);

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

// "sleep request in samples 4..8": how a sleep request's mark reads.
std::string sleepMarkText(uint32_t blockStart, uint32_t blockEnd);

} // namespace modhost
