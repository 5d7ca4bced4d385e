// A picture of a run of a module, as one SVG file: each stream it was fed
// and gave, drawn over the run's frames, with every event queued, status
// report, sleep request and resume marked at its frame and the block
// boundaries drawn faintly. Two runs of the same frames (the two sides of a
// comparison: recorded and replayed, one block cut and another) are drawn
// over each other, their first difference marked.
//
// A run of any length takes bounded memory and gives a file of bounded size:
// its frames fold into at most PlotColumns columns, one pixel each, and a
// column keeps only the least and the greatest sample of each stream (drawn
// as a band, an envelope), the first mark of each kind with a count of the
// others, and the first block boundary. A run of PlotColumns frames or fewer
// keeps every sample and every mark's frame exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

enum class PlotMark : uint8_t { Update, DataEvent, Status, Sleep, Resume };
constexpr size_t PlotMarkKinds = 5;

// The columns a picture folds its frames into: its width in pixels.
constexpr uint32_t PlotColumns = 1000;

struct PlotStream {
    std::string name;
    bool input = false;
};

class PlotRun {
public:
    // A run of `frames` frames (0: one process call of none), with its
    // streams in the order they are drawn.
    PlotRun(uint64_t frames, std::vector<PlotStream> streams);

    uint64_t frames() const { return length; }
    const std::vector<PlotStream>& streams() const { return streamList; }

    // The samples of stream `stream` from `frame` on; what lies past the
    // run's frames is left out. Samples come in frame order.
    void samples(size_t stream, uint64_t frame, const float* values, size_t count);
    // `count` equal samples from `frame` on.
    void repeated(size_t stream, uint64_t frame, float value, uint64_t count);
    // A process call of `frames` frames from `frame`.
    void block(uint64_t frame, uint64_t frames);
    // A mark at `frame` (clamped to the run), `text` saying what it is.
    void mark(PlotMark kind, uint64_t frame, const std::string& text);

    // What the writer draws.
    struct Column {
        float low = 0.0f; // the least and greatest finite sample
        float high = 0.0f;
        float last = 0.0f; // the last finite sample, which joins the next column
        bool any = false; // a finite sample fell here
        bool seen = false; // any sample fell here
        uint32_t nonFinite = 0; // NaN and infinite samples
    };
    struct MarkColumn {
        uint64_t count = 0;
        uint64_t first = 0; // frames of the first and last mark here
        uint64_t last = 0;
        std::string text; // the first mark's
    };
    uint32_t columns() const { return columnCount; }
    uint32_t columnOf(uint64_t frame) const;
    // The frames column `column` holds: [firstFrame(c), firstFrame(c + 1)).
    uint64_t firstFrame(uint32_t column) const;
    const std::vector<Column>& envelope(size_t stream) const { return envelopes[stream]; }
    const std::vector<MarkColumn>& marks(PlotMark kind) const
    {
        return markColumns[static_cast<size_t>(kind)];
    }
    uint64_t markCount(PlotMark kind) const { return markTotals[static_cast<size_t>(kind)]; }
    // The first block start in each column (frame 0 left out), and how many.
    const std::vector<uint64_t>& boundaries() const { return boundaryFrames; }
    uint64_t blocks() const { return blockCount; }
    uint64_t shortestBlock() const { return shortest; }
    uint64_t longestBlock() const { return longest; }

private:
    void add(Column& column, float value) const;

    uint64_t length;
    std::vector<PlotStream> streamList;
    uint32_t columnCount;
    std::vector<std::vector<Column>> envelopes; // per stream, per column
    std::vector<MarkColumn> markColumns[PlotMarkKinds];
    uint64_t markTotals[PlotMarkKinds] = {};
    std::vector<uint64_t> boundaryFrames; // per column; NoBoundary where none
    uint64_t blockCount = 0;
    uint64_t shortest = 0;
    uint64_t longest = 0;
};

// What a picture says above the drawing: its title, and lines of notes
// (the command, the settings).
struct PlotHead {
    std::string title;
    std::vector<std::string> notes;
};

// The two sides of a comparison and where they part.
struct PlotComparison {
    std::string firstName = "expected";
    std::string secondName = "got";
    uint64_t frame = 0; // the frame of the first difference
    std::string difference; // it, in words
};

// The SVG document of one run, or of two with their first difference.
std::string plotSvg(const PlotHead& head, const PlotRun& run);
std::string plotSvg(const PlotHead& head, const PlotRun& first, const PlotRun& second,
    const PlotComparison& comparison);

// The same, written to `path` through OutputFile: checked, and atomic as
// every output file is. Throws OutputError.
void writePlot(const std::string& path, const PlotHead& head, const PlotRun& run);
void writePlot(const std::string& path, const PlotHead& head, const PlotRun& first,
    const PlotRun& second, const PlotComparison& comparison);

} // namespace modhost
