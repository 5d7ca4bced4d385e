#include "io/Plot.h"

#include "base/Quoting.h"
#include "io/OutputFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace modhost {

namespace {

constexpr uint64_t NoBoundary = std::numeric_limits<uint64_t>::max();

} // namespace

PlotRun::PlotRun(uint64_t frames, std::vector<PlotStream> streams)
    : length(frames)
    , streamList(std::move(streams))
    , columnCount(
          static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(frames, PlotColumns))))
{
    envelopes.assign(streamList.size(), std::vector<Column>(columnCount));
    for (std::vector<MarkColumn>& kind : markColumns)
        kind.assign(columnCount, MarkColumn());
    boundaryFrames.assign(columnCount, NoBoundary);
}

uint32_t PlotRun::columnOf(uint64_t frame) const
{
    if (length == 0)
        return 0;
    // frame < 2^32 and columnCount <= 1000: the product fits.
    return static_cast<uint32_t>(std::min<uint64_t>(columnCount - 1, frame * columnCount / length));
}

uint64_t PlotRun::firstFrame(uint32_t column) const
{
    // The least frame whose column is `column`.
    return (static_cast<uint64_t>(column) * length + columnCount - 1) / columnCount;
}

void PlotRun::add(Column& column, float value) const
{
    column.seen = true;
    if (!std::isfinite(value)) {
        ++column.nonFinite;
        return;
    }
    if (!column.any) {
        column.low = value;
        column.high = value;
        column.any = true;
    } else {
        column.low = std::min(column.low, value);
        column.high = std::max(column.high, value);
    }
    column.last = value;
}

void PlotRun::samples(size_t stream, uint64_t frame, const float* values, size_t count)
{
    if (stream >= envelopes.size() || frame >= length)
        return;
    std::vector<Column>& columns = envelopes[stream];
    const uint64_t end = std::min<uint64_t>(length, frame + count);
    // One column at a time: the division is done once per column.
    uint64_t at = frame;
    while (at < end) {
        const uint32_t column = columnOf(at);
        const uint64_t next = std::min(end, firstFrame(column + 1));
        Column& into = columns[column];
        for (; at < next; ++at)
            add(into, values[at - frame]);
    }
}

void PlotRun::repeated(size_t stream, uint64_t frame, float value, uint64_t count)
{
    if (stream >= envelopes.size() || frame >= length || count == 0)
        return;
    const uint64_t end = std::min<uint64_t>(length, frame + count);
    std::vector<Column>& columns = envelopes[stream];
    const uint32_t last = columnOf(end - 1);
    for (uint32_t column = columnOf(frame); column <= last; ++column) {
        Column& into = columns[column];
        const uint64_t here =
            std::min(end, firstFrame(column + 1)) - std::max(frame, firstFrame(column));
        add(into, value);
        if (!std::isfinite(value))
            into.nonFinite += static_cast<uint32_t>(std::min<uint64_t>(here - 1, 0xFFFFFFFFu));
    }
}

void PlotRun::block(uint64_t frame, uint64_t frames)
{
    shortest = blockCount == 0 ? frames : std::min(shortest, frames);
    longest = std::max(longest, frames);
    ++blockCount;
    if (frame == 0 || frame >= length)
        return;
    uint64_t& first = boundaryFrames[columnOf(frame)];
    first = std::min(first, frame);
}

void PlotRun::mark(PlotMark kind, uint64_t frame, const std::string& text)
{
    const size_t index = static_cast<size_t>(kind);
    const uint64_t at = length == 0 ? 0 : std::min(frame, length - 1);
    MarkColumn& column = markColumns[index][columnOf(at)];
    if (column.count == 0) {
        column.first = at;
        column.text = text.substr(0, 200);
    } else if (column.text.size() + text.size() < 200 && at == column.first) {
        // Marks at one frame are told together.
        column.text += "; " + text;
    }
    column.last = std::max(column.last, at);
    ++column.count;
    ++markTotals[index];
}

namespace {

// The picture's layout, in pixels.
constexpr double Width = 1200;
constexpr double Left = 180; // the frames' area starts here
constexpr double Area = PlotColumns; // and is this wide
constexpr double RowHeight = 15; // a row of marks
constexpr double LaneHeight = 110; // a stream
constexpr double LaneGap = 18;
constexpr double LineHeight = 16;

struct MarkStyle {
    const char* name; // class and legend
    const char* rows; // the row's label
    const char* colour;
    const char* symbol; // a path around (0, 0)
};

const MarkStyle MarkStyles[PlotMarkKinds] = {
    {"pin-update", "pin updates", "#1f77b4", "M-4.5,-4 L4.5,-4 L0,4.5 Z"},
    {"data-event", "data events", "#9467bd", "M0,-5 L5,0 L0,5 L-5,0 Z"},
    {"status", "status reports", "#2ca02c", "M-4,0 a4,4 0 1,0 8,0 a4,4 0 1,0 -8,0 Z"},
    {"sleep", "sleep requests", "#8c564b", "M-3.5,-3.5 h7 v7 h-7 Z"},
    {"resume", "resumes", "#ff7f0e", "M-4.5,4 L4.5,4 L0,-4.5 Z"},
};

const char* const RunColours[2] = {"#1f4e9c", "#e6550d"};
const char InputColour[] = "#138d75";
const char DifferenceColour[] = "#d62728";

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string shown = text;
    if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0)
        shown.resize(shown.size() - 2);
    return shown == "-0" ? "0" : shown;
}

std::string sampleText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string frameCount(uint64_t frames, const char* one, const char* many)
{
    return std::to_string(frames) + " " + (frames == 1 ? one : many);
}

// A frame number on the axis: 2500, 250k, 2.5M.
std::string tickText(uint64_t frame, uint64_t step)
{
    char text[32];
    if (frame == 0)
        return "0";
    if (step >= 100000 && frame % 100000 == 0) {
        std::snprintf(text, sizeof text, "%gM", static_cast<double>(frame) / 1e6);
        return text;
    }
    if (step >= 1000 && frame % 1000 == 0 && frame >= 10000) {
        std::snprintf(text, sizeof text, "%gk", static_cast<double>(frame) / 1e3);
        return text;
    }
    return std::to_string(frame);
}

size_t characters(const std::string& text)
{
    size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// At most `limit` characters of `text` (whole UTF-8 sequences), the last an
// ellipsis when it is cut.
std::string shortened(const std::string& raw, size_t limit)
{
    const std::string text = validUtf8(raw);
    if (characters(text) <= limit)
        return text;
    size_t kept = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && kept++ + 1 == limit)
            return text.substr(0, at) + "\xE2\x80\xA6";
    }
    return text;
}

// The lines of `text`, at most `width` characters each, broken at spaces.
std::vector<std::string> wrapped(const std::string& text, size_t width, size_t most)
{
    std::vector<std::string> lines;
    std::string rest = validUtf8(text);
    while (!rest.empty() && lines.size() < most) {
        if (characters(rest) <= width) {
            lines.push_back(rest);
            return lines;
        }
        size_t cut = 0;
        size_t counted = 0;
        size_t space = std::string::npos;
        for (; cut < rest.size() && counted < width; ++cut) {
            if ((static_cast<unsigned char>(rest[cut]) & 0xC0) != 0x80)
                ++counted;
            if (rest[cut] == ' ')
                space = cut;
        }
        if (space != std::string::npos && space > 0)
            cut = space;
        lines.push_back(rest.substr(0, cut));
        rest = rest.substr(cut + (cut < rest.size() && rest[cut] == ' ' ? 1 : 0));
    }
    if (!rest.empty() && !lines.empty())
        lines.back() += "\xE2\x80\xA6";
    return lines;
}

class Svg {
public:
    Svg(const PlotHead& head, std::vector<const PlotRun*> runs, const PlotComparison* comparison)
        : head(head)
        , runs(std::move(runs))
        , comparison(comparison)
        , frames(this->runs[0]->frames())
    {
    }

    std::string document()
    {
        layOut();
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(Width) +
            "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(Width) + " " +
            number(height) +
            "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"11\">\n";
        out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
        drawHead();
        for (size_t run = 0; run < runs.size(); ++run)
            drawMarkRows(run);
        drawLanes();
        drawBoundaries();
        drawGuides();
        drawAxis();
        drawDifference();
        drawLegend();
        out += "</svg>\n";
        return out;
    }

private:
    double x(uint64_t frame) const
    {
        return Left +
            Area * static_cast<double>(frame) / static_cast<double>(std::max<uint64_t>(frames, 1));
    }

    bool folded() const { return frames > PlotColumns; }

    void layOut()
    {
        double y = 28 + LineHeight * static_cast<double>(head.notes.size());
        if (comparison != nullptr)
            differenceLines = wrapped("first difference, at frame " +
                    std::to_string(comparison->frame) + ": " + comparison->difference,
                160, 4);
        y += LineHeight * static_cast<double>(differenceLines.size()) + 10;
        for (size_t run = 0; run < runs.size(); ++run) {
            markTop.push_back(y);
            y += (runs.size() > 1 ? LineHeight : 0) + RowHeight * PlotMarkKinds + 8;
        }
        lanesTop = y + 4;
        // The streams of the first run, then any the second has that it has not.
        for (size_t run = 0; run < runs.size(); ++run) {
            const std::vector<PlotStream>& streams = runs[run]->streams();
            for (size_t i = 0; i < streams.size(); ++i) {
                bool known = false;
                for (const Lane& lane : lanes)
                    known =
                        known || (lane.name == streams[i].name && lane.input == streams[i].input);
                if (!known)
                    lanes.push_back({streams[i].name, streams[i].input, {}});
            }
        }
        for (Lane& lane : lanes) {
            for (const PlotRun* run : runs) {
                long found = -1;
                for (size_t i = 0; i < run->streams().size(); ++i) {
                    if (run->streams()[i].name == lane.name &&
                        run->streams()[i].input == lane.input)
                        found = static_cast<long>(i);
                }
                lane.streams.push_back(found);
            }
        }
        lanesBottom =
            lanesTop + static_cast<double>(lanes.size()) * (LaneHeight + LaneGap) - LaneGap;
        if (lanes.empty())
            lanesBottom = lanesTop + 20;
        axisY = lanesBottom + 6;
        legendTop = axisY + 40;
        height = legendTop + LineHeight * (runs.size() > 1 ? 4 : 3) + 10;
    }

    void text(double atX, double atY, const std::string& words, const std::string& attributes = "")
    {
        out += "<text x=\"" + number(atX) + "\" y=\"" + number(atY) + "\"" +
            (attributes.empty() ? "" : " " + attributes) + ">" + xmlEscaped(words) + "</text>\n";
    }

    void drawHead()
    {
        text(16, 24, shortened(head.title, 150), "font-size=\"15\" font-weight=\"bold\"");
        double y = 24;
        for (const std::string& note : head.notes)
            text(16, y += LineHeight, shortened(note, 180), "fill=\"#444444\"");
        for (const std::string& line : differenceLines)
            text(16, y += LineHeight, line, "fill=\"" + std::string(DifferenceColour) + "\"");
    }

    void drawMarkRows(size_t index)
    {
        const PlotRun& run = *runs[index];
        double y = markTop[index];
        if (runs.size() > 1) {
            text(16, y + 11, runName(index) + ":",
                "font-weight=\"bold\" fill=\"" + std::string(RunColours[index]) + "\"");
            y += LineHeight;
        }
        for (size_t kind = 0; kind < PlotMarkKinds; ++kind) {
            const MarkStyle& style = MarkStyles[kind];
            const double rowY = y + RowHeight * static_cast<double>(kind) + RowHeight / 2;
            const uint64_t total = run.markCount(static_cast<PlotMark>(kind));
            text(Left - 8, rowY + 4, std::string(style.rows) + " (" + std::to_string(total) + ")",
                "text-anchor=\"end\" fill=\"" + std::string(total == 0 ? "#999999" : "#333333") +
                    "\"");
            out += "<line x1=\"" + number(Left) + "\" y1=\"" + number(rowY) + "\" x2=\"" +
                number(Left + Area) + "\" y2=\"" + number(rowY) +
                "\" stroke=\"#eeeeee\" stroke-width=\"1\"/>\n";
            std::vector<const PlotRun::MarkColumn*> marks;
            for (const PlotRun::MarkColumn& mark : run.marks(static_cast<PlotMark>(kind))) {
                if (mark.count != 0)
                    marks.push_back(&mark);
            }
            double labelEnd = -1;
            for (size_t i = 0; i < marks.size(); ++i) {
                const PlotRun::MarkColumn& mark = *marks[i];
                const double at = x(mark.first);
                std::string title = mark.text + " at frame " + std::to_string(mark.first);
                if (mark.count > 1)
                    title += ", and " + std::to_string(mark.count - 1) + " more up to frame " +
                        std::to_string(mark.last);
                out += "<g class=\"mark " + std::string(style.name) + "\" transform=\"translate(" +
                    number(at) + "," + number(rowY) + ")\" fill=\"" + style.colour + "\"><title>" +
                    xmlEscaped(title) + "</title><path d=\"" + style.symbol + "\"/></g>\n";
                // A label where it runs into no other mark or label, nor off
                // the picture; the title tells the rest.
                const double next = i + 1 < marks.size() ? x(marks[i + 1]->first) : Width;
                const std::string count =
                    mark.count > 1 ? " \xC3\x97" + std::to_string(mark.count) : std::string();
                const double room = std::min(next - 6, Width) - (at + 7) - 4;
                const size_t fits = room <= 0 ? 0
                                              : static_cast<size_t>(room / 6.0) -
                        std::min<size_t>(static_cast<size_t>(room / 6.0), characters(count));
                const std::string first = mark.text.substr(0, mark.text.find("; "));
                const std::string label = shortened(first, std::min<size_t>(fits, 40)) + count;
                const double width = 6.0 * static_cast<double>(characters(label)) + 4;
                // A label cut shorter than 12 characters tells too little.
                if (fits >= std::min<size_t>(12, characters(first)) && at > labelEnd + 6) {
                    text(at + 7, rowY + 3.5, label,
                        "font-size=\"9.5\" fill=\"" + std::string(style.colour) + "\"");
                    labelEnd = at + 7 + width;
                }
            }
        }
    }

    std::string runName(size_t index) const
    {
        if (comparison == nullptr)
            return "the run";
        return index == 0 ? comparison->firstName : comparison->secondName;
    }

    struct Range {
        double low = 0; // drawn
        double high = 0;
        bool any = false;
        double least = 0; // sampled
        double greatest = 0;
    };

    struct Lane {
        std::string name;
        bool input;
        std::vector<long> streams; // per run; -1 where it has none
    };

    double laneTop(size_t lane) const
    {
        return lanesTop + static_cast<double>(lane) * (LaneHeight + LaneGap);
    }

    void drawLanes()
    {
        if (lanes.empty())
            text(Left, lanesTop + 14, "no stream pins", "fill=\"#999999\"");
        for (size_t index = 0; index < lanes.size(); ++index) {
            const Lane& lane = lanes[index];
            const double top = laneTop(index);
            out += "<rect x=\"" + number(Left) + "\" y=\"" + number(top) + "\" width=\"" +
                number(Area) + "\" height=\"" + number(LaneHeight) +
                "\" fill=\"#fafafa\" stroke=\"#cccccc\" stroke-width=\"1\"/>\n";
            text(16, top + 14, shortened(lane.name, 20), "font-weight=\"bold\"");
            text(16, top + 29, lane.input ? "input stream" : "output stream",
                "fill=\"" + std::string(lane.input ? InputColour : "#555555") + "\"");
            Range range = paddedRange(lane);
            const double inner = LaneHeight - 12;
            const auto y = [&](double value) {
                return top + 6 + inner * (range.high - value) / (range.high - range.low);
            };
            // The least and greatest sample, where they are drawn.
            if (range.any && range.least == range.greatest) {
                text(Left - 6, y(range.least) + 4, sampleText(range.least),
                    "text-anchor=\"end\" fill=\"#777777\"");
            } else if (range.any) {
                text(Left - 6, y(range.greatest) + 8, sampleText(range.greatest),
                    "text-anchor=\"end\" fill=\"#777777\"");
                text(Left - 6, y(range.least), sampleText(range.least),
                    "text-anchor=\"end\" fill=\"#777777\"");
            }
            if (range.low < 0 && range.high > 0)
                out += "<line x1=\"" + number(Left) + "\" y1=\"" + number(y(0)) + "\" x2=\"" +
                    number(Left + Area) + "\" y2=\"" + number(y(0)) +
                    "\" stroke=\"#dddddd\" stroke-width=\"1\"/>\n";
            for (size_t run = 0; run < runs.size(); ++run) {
                if (lane.streams[run] < 0)
                    continue;
                const char* colour = runs.size() > 1 ? RunColours[run]
                    : lane.input                     ? InputColour
                                                     : RunColours[0];
                const std::vector<PlotRun::Column>& columns =
                    runs[run]->envelope(static_cast<size_t>(lane.streams[run]));
                out += "<g class=\"stream\" data-run=\"" + std::to_string(run) +
                    "\" fill=\"none\" stroke=\"" + colour + "\"" +
                    (run > 0 ? " stroke-opacity=\"0.8\"" : "") + ">\n";
                if (folded())
                    drawEnvelope(*runs[run], columns, y, colour);
                else
                    drawSteps(columns, y, colour);
                drawNonFinite(*runs[run], columns, top);
                out += "</g>\n";
            }
        }
    }

    // The lane's range over every run, widened a little, never empty.
    Range paddedRange(const Lane& lane) const
    {
        Range range;
        for (size_t run = 0; run < runs.size(); ++run) {
            if (lane.streams[run] < 0)
                continue;
            for (const PlotRun::Column& column :
                runs[run]->envelope(static_cast<size_t>(lane.streams[run]))) {
                if (!column.any)
                    continue;
                range.low = range.any ? std::min<double>(range.low, column.low) : column.low;
                range.high = range.any ? std::max<double>(range.high, column.high) : column.high;
                range.any = true;
            }
        }
        range.least = range.low;
        range.greatest = range.high;
        if (!range.any) {
            range.low = -1;
            range.high = 1;
        } else if (range.high - range.low <= std::fabs(range.high) * 1e-9 ||
            !std::isfinite(range.high - range.low)) {
            const double pad = range.high != 0 ? std::fabs(range.high) * 0.5 : 1.0;
            range.low -= pad;
            range.high += pad;
            if (!std::isfinite(range.high - range.low)) {
                range.low = -3.4e38;
                range.high = 3.4e38;
            }
        } else {
            const double pad = (range.high - range.low) * 0.04;
            range.low -= pad;
            range.high += pad;
        }
        return range;
    }

    // One sample per column: each holds its value until the next frame.
    template <typename Y>
    void drawSteps(const std::vector<PlotRun::Column>& columns, const Y& y, const char* colour)
    {
        std::string path;
        bool drawing = false;
        for (size_t frame = 0; frame < columns.size() && frame < frames; ++frame) {
            const PlotRun::Column& column = columns[frame];
            if (!column.any) {
                drawing = false;
                continue;
            }
            const std::string level = number(y(column.last));
            path +=
                (drawing ? "V" : "M" + number(x(frame)) + " ") + level + "H" + number(x(frame + 1));
            drawing = true;
        }
        if (!path.empty())
            out += "<path d=\"" + path + "\" stroke-width=\"1.5\"/>\n";
        if (Area / static_cast<double>(std::max<uint64_t>(frames, 1)) < 8)
            return;
        for (size_t frame = 0; frame < columns.size() && frame < frames; ++frame) {
            if (columns[frame].any)
                out += "<circle cx=\"" + number(x(frame)) + "\" cy=\"" +
                    number(y(columns[frame].last)) + "\" r=\"2.5\" fill=\"" + colour +
                    "\" stroke=\"none\"/>\n";
        }
    }

    // Many frames per column: a band from each column's least to its
    // greatest sample, joined to the column before.
    template <typename Y>
    void drawEnvelope(const PlotRun& run, const std::vector<PlotRun::Column>& columns, const Y& y,
        const char* colour)
    {
        std::string path;
        size_t column = 0;
        while (column < columns.size()) {
            if (!columns[column].any) {
                ++column;
                continue;
            }
            size_t end = column;
            while (end < columns.size() && columns[end].any)
                ++end;
            std::string upper;
            std::string lower;
            std::vector<std::string> lows;
            for (size_t c = column; c < end; ++c) {
                double low = columns[c].low;
                double high = columns[c].high;
                if (c > column) {
                    low = std::min<double>(low, columns[c - 1].last);
                    high = std::max<double>(high, columns[c - 1].last);
                }
                const std::string at = number((x(run.firstFrame(static_cast<uint32_t>(c))) +
                                                  x(run.firstFrame(static_cast<uint32_t>(c + 1)))) /
                    2);
                upper += (c == column ? "M" : "L") + at + " " + number(y(high));
                lows.push_back("L" + at + " " + number(y(low)));
            }
            for (auto low = lows.rbegin(); low != lows.rend(); ++low)
                lower += *low;
            path += upper + lower + "Z";
            column = end;
        }
        if (!path.empty())
            out += "<path d=\"" + path + "\" fill=\"" + colour +
                "\" fill-opacity=\"0.45\" stroke-width=\"1\" stroke-linejoin=\"round\"/>\n";
    }

    void drawNonFinite(const PlotRun& run, const std::vector<PlotRun::Column>& columns, double top)
    {
        for (size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].nonFinite == 0)
                continue;
            const double from = x(run.firstFrame(static_cast<uint32_t>(c)));
            const double to = x(run.firstFrame(static_cast<uint32_t>(c + 1)));
            out += "<rect class=\"non-finite\" x=\"" + number(from) + "\" y=\"" +
                number(top + LaneHeight - 6) + "\" width=\"" + number(std::max(1.0, to - from)) +
                "\" height=\"6\" fill=\"" + DifferenceColour + "\" stroke=\"none\"><title>" +
                std::to_string(columns[c].nonFinite) + " samples NaN or infinite from frame " +
                std::to_string(run.firstFrame(static_cast<uint32_t>(c))) + "</title></rect>\n";
        }
    }

    // A faint line at every block boundary, where they are far enough apart
    // to be told apart; else the legend says why there are none.
    void drawBoundaries()
    {
        for (size_t index = 0; index < runs.size(); ++index) {
            const PlotRun& run = *runs[index];
            if (!boundariesDrawn(run))
                continue;
            out += "<g class=\"blocks\" data-run=\"" + std::to_string(index) + "\" stroke=\"" +
                (index == 0 ? "#999999" : RunColours[1]) +
                "\" stroke-opacity=\"0.45\" stroke-width=\"1\" stroke-dasharray=\"" +
                (index == 0 ? "3,3" : "1,3") + "\">\n";
            for (const uint64_t frame : run.boundaries()) {
                if (frame == NoBoundary)
                    continue;
                out += "<line x1=\"" + number(x(frame)) + "\" y1=\"" + number(lanesTop) +
                    "\" x2=\"" + number(x(frame)) + "\" y2=\"" + number(lanesBottom) + "\"/>\n";
            }
            out += "</g>\n";
        }
    }

    static bool boundariesDrawn(const PlotRun& run)
    {
        // At least about 4 pixels apart on average.
        return run.blocks() <= PlotColumns / 4;
    }

    // A line through the lanes at each mark, for the kinds that are few.
    void drawGuides()
    {
        for (size_t index = 0; index < runs.size(); ++index) {
            for (size_t kind = 0; kind < PlotMarkKinds; ++kind) {
                const std::vector<PlotRun::MarkColumn>& marks =
                    runs[index]->marks(static_cast<PlotMark>(kind));
                size_t marked = 0;
                for (const PlotRun::MarkColumn& mark : marks)
                    marked += mark.count > 0;
                if (marked == 0 || marked > 100)
                    continue;
                out += "<g class=\"guides " + std::string(MarkStyles[kind].name) + "\" stroke=\"" +
                    MarkStyles[kind].colour + "\" stroke-opacity=\"0.4\" stroke-width=\"1\">\n";
                for (const PlotRun::MarkColumn& mark : marks) {
                    if (mark.count > 0)
                        out += "<line x1=\"" + number(x(mark.first)) + "\" y1=\"" +
                            number(lanesTop) + "\" x2=\"" + number(x(mark.first)) + "\" y2=\"" +
                            number(lanesBottom) + "\"/>\n";
                }
                out += "</g>\n";
            }
        }
    }

    void drawAxis()
    {
        out += "<line x1=\"" + number(Left) + "\" y1=\"" + number(axisY) + "\" x2=\"" +
            number(Left + Area) + "\" y2=\"" + number(axisY) + "\" stroke=\"#333333\"/>\n";
        // A step of 1, 2 or 5 times a power of ten: ten ticks at most.
        uint64_t step = 1;
        for (uint64_t power = 1; frames / step > 10; power *= 10) {
            for (const uint64_t factor : {1, 2, 5}) {
                step = power * factor;
                if (frames / step <= 10)
                    break;
            }
        }
        out += "<g class=\"axis\">\n";
        for (uint64_t frame = 0; frame <= frames; frame += step) {
            const double at = x(frame);
            out += "<line x1=\"" + number(at) + "\" y1=\"" + number(axisY) + "\" x2=\"" +
                number(at) + "\" y2=\"" + number(axisY + 5) + "\" stroke=\"#333333\"/>\n";
            text(at, axisY + 18, tickText(frame, step), "text-anchor=\"middle\"");
            if (frames - frame < step)
                break;
        }
        out += "</g>\n";
        text(Left + Area, axisY + 32, "frame", "text-anchor=\"end\" fill=\"#555555\"");
    }

    void drawDifference()
    {
        if (comparison == nullptr)
            return;
        const double at = x(std::min<uint64_t>(comparison->frame, frames));
        out += "<g class=\"difference\" data-frame=\"" + std::to_string(comparison->frame) +
            "\"><title>" + xmlEscaped(comparison->difference) + "</title><line x1=\"" + number(at) +
            "\" y1=\"" + number(markTop[0]) + "\" x2=\"" + number(at) + "\" y2=\"" +
            number(lanesBottom) + "\" stroke=\"" + DifferenceColour + "\" stroke-width=\"2\"/>\n";
        const bool right = at > Left + Area - 200;
        text(right ? at - 5 : at + 5, lanesTop - 3,
            "first difference, frame " + std::to_string(comparison->frame),
            std::string("font-weight=\"bold\" fill=\"") + DifferenceColour + "\"" +
                (right ? " text-anchor=\"end\"" : ""));
        out += "</g>\n";
    }

    void drawLegend()
    {
        double y = legendTop;
        // The symbols of the marks, in a line.
        double at = 16;
        for (const MarkStyle& style : MarkStyles) {
            out += "<g transform=\"translate(" + number(at + 5) + "," + number(y - 4) +
                ")\" fill=\"" + style.colour + "\"><path d=\"" + style.symbol + "\"/></g>\n";
            text(at + 14, y, style.rows);
            at += 14 + 6.5 * static_cast<double>(std::string(style.rows).size()) + 18;
        }
        text(at, y,
            "at their frame; a sleep request at the first frame of the block it came in, a "
            "resume before the block it precedes",
            "fill=\"#555555\"");
        y += LineHeight;
        if (runs.size() > 1) {
            double swatch = 16;
            for (size_t run = 0; run < 2; ++run) {
                out += "<rect x=\"" + number(swatch) + "\" y=\"" + number(y - 9) +
                    "\" width=\"18\" height=\"9\" fill=\"" + RunColours[run] + "\"/>\n";
                text(swatch + 24, y, runName(run));
                swatch += 24 + 7.0 * static_cast<double>(characters(runName(run))) + 30;
            }
            y += LineHeight;
        }
        text(16, y,
            frames == 0    ? std::string("No frames: every mark stands at frame 0.")
                : folded() ? "Each pixel column holds about " +
                    std::to_string((frames + PlotColumns - 1) / PlotColumns) +
                    " frames; the band spans their least and greatest sample, NaN and "
                    "infinite samples marked in red below it."
                           : "Each frame is " +
                    number(Area / static_cast<double>(std::max<uint64_t>(frames, 1))) +
                    " pixels wide; a sample holds until the next frame.",
            "fill=\"#555555\"");
        y += LineHeight;
        std::string blocks;
        for (size_t index = 0; index < runs.size(); ++index) {
            const PlotRun& run = *runs[index];
            std::string line = runs.size() > 1 ? runName(index) + ": " : std::string();
            line += frameCount(run.blocks(), "process call", "process calls");
            if (run.blocks() > 0)
                line += run.shortestBlock() == run.longestBlock()
                    ? " of " + frameCount(run.shortestBlock(), "frame", "frames")
                    : " of " + std::to_string(run.shortestBlock()) + " to " +
                        frameCount(run.longestBlock(), "frame", "frames");
            line += boundariesDrawn(run) ? ", boundaries dashed" : ", boundaries too close to draw";
            blocks += (blocks.empty() ? "" : "; ") + line;
        }
        text(16, y, "Blocks: " + blocks + ".", "fill=\"#555555\"");
    }

    const PlotHead& head;
    std::vector<const PlotRun*> runs;
    const PlotComparison* comparison;
    uint64_t frames;
    std::string out;
    std::vector<std::string> differenceLines;
    std::vector<double> markTop;
    std::vector<Lane> lanes;
    double lanesTop = 0;
    double lanesBottom = 0;
    double axisY = 0;
    double legendTop = 0;
    double height = 0;
};

void writeText(const std::string& path, const std::string& text)
{
    OutputFile file(path);
    file.write(text);
    file.close();
}

} // namespace

std::string plotSvg(const PlotHead& head, const PlotRun& run)
{
    return Svg(head, {&run}, nullptr).document();
}

std::string plotSvg(const PlotHead& head, const PlotRun& first, const PlotRun& second,
    const PlotComparison& comparison)
{
    return Svg(head, {&first, &second}, &comparison).document();
}

void writePlot(const std::string& path, const PlotHead& head, const PlotRun& run)
{
    writeText(path, plotSvg(head, run));
}

void writePlot(const std::string& path, const PlotHead& head, const PlotRun& first,
    const PlotRun& second, const PlotComparison& comparison)
{
    writeText(path, plotSvg(head, first, second, comparison));
}

} // namespace modhost
