// Drawing the traced mark for the screen: the curves cut into straight
// pieces, each layer filled by the even-odd rule on eight sample lines per
// row with exact coverage along each line, the layers composed in order.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/pipeline.h"
#include "app/core/writers/vector_writers.h"

namespace clarovex {

namespace {

// Turns a traced mark into a bitmap with separate alpha. For each layer, DrawTraced has TEdgeList
// scale and flatten the outlines into edges in target pixels, and Fill turns those edges into a
// coverage value per pixel. The coverage blends the layer's colour into premultiplied float planes
// shared by all layers, so a later layer covers an earlier one. Only after the last layer are the
// planes divided by alpha and written to the image. DrawTracedResult runs the tracer first and
// then draws over the image it traced.
constexpr int SampleLines = 8;

// An edge in target pixels. Its original direction is dropped, which even-odd filling does not
// need; the strict order of Y0 and Y1 keeps the slope division in Fill from dividing by zero.
struct TEdge {
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // Y0 < Y1
};

class TEdgeList {
public:
    TEdgeList(double scaleX, double scaleY) : scaleX_(scaleX), scaleY_(scaleY) {}

    void Outline(const TTraceOutline& outline) {
        TTracePoint at = outline.Start;
        for (const TTraceSegment& s : outline.Segments) {
            if (s.Curve) {
                Curve(at, s.A, s.B, s.End);
            } else {
                Line(at, s.A);
                Line(s.A, s.End);
            }
            at = s.End;
        }
        // Closes the outline when its last segment stops short of the start. An open outline would
        // give some sample lines an odd number of crossings and upset the pairing in Fill. If it
        // is already closed, Line drops this zero-length piece.
        Line(at, outline.Start);
    }
    const std::vector<TEdge>& Edges() const { return edges_; }

private:
    void Line(const TTracePoint& a, const TTracePoint& b) {
        const double ax = a.X * scaleX_, ay = a.Y * scaleY_;
        const double bx = b.X * scaleX_, by = b.Y * scaleY_;
        // A horizontal edge crosses no sample line, so leaving it out changes nothing in the fill.
        if (ay == by) return;
        edges_.push_back(ay < by ? TEdge{ax, ay, bx, by} : TEdge{bx, by, ax, ay});
    }
    // Pieces about two pixels long at the drawn size.
    void Curve(const TTracePoint& p0, const TTracePoint& p1, const TTracePoint& p2,
               const TTracePoint& p3) {
        // Lengths are measured after scaling, so an enlarged drawing gets more pieces. The control
        // polygon is never shorter than the curve: 30 pixels give 15 pieces, 1 pixel gives the
        // minimum of 2, and above 512 pixels the cap makes the pieces longer.
        const auto length = [&](const TTracePoint& a, const TTracePoint& b) {
            return std::hypot((b.X - a.X) * scaleX_, (b.Y - a.Y) * scaleY_);
        };
        const double polygon = length(p0, p1) + length(p1, p2) + length(p2, p3);
        const int pieces = std::clamp(static_cast<int>(std::ceil(polygon / 2)), 2, 256);
        TTracePoint previous = p0;
        for (int i = 1; i <= pieces; ++i) {
            // At the last step t is exactly 1 and u is 0, so the final piece ends on p3 itself and
            // meets the next segment without a gap.
            const double t = static_cast<double>(i) / pieces, u = 1 - t;
            const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            const TTracePoint p{a * p0.X + b * p1.X + c * p2.X + d * p3.X,
                                a * p0.Y + b * p1.Y + c * p2.Y + d * p3.Y};
            Line(previous, p);
            previous = p;
        }
    }

    double scaleX_, scaleY_;
    std::vector<TEdge> edges_;
};

// Adds `weight` times the part of each pixel that [a, b) covers.
void AddSpan(std::vector<float>& row, double a, double b, float weight) {
    const double width = static_cast<double>(row.size());
    a = std::clamp(a, 0.0, width);
    b = std::clamp(b, 0.0, width);
    if (b <= a) return;
    const size_t ia = static_cast<size_t>(a), ib = static_cast<size_t>(b);
    if (ia == ib) {
        row[ia] += static_cast<float>(b - a) * weight;
        return;
    }
    row[ia] += static_cast<float>(static_cast<double>(ia + 1) - a) * weight;
    for (size_t i = ia + 1; i < ib; ++i) row[i] += weight;
    // After clamping, b may equal the row width, and ib is then one past the last pixel.
    if (ib < row.size()) row[ib] += static_cast<float>(b - static_cast<double>(ib)) * weight;
}

// Coverage 0..1 of each pixel, rows top-down.
std::vector<float> Fill(const std::vector<TEdge>& edges, int width, int height) {
    const int lines = height * SampleLines;
    std::vector<float> coverage(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Sample line s lies at y = (s + 0.5) / SampleLines; an edge crosses the
    // lines with Y0 <= y < Y1.
    std::vector<std::vector<size_t>> starting(static_cast<size_t>(lines));
    std::vector<int> lastLine(edges.size());
    for (size_t e = 0; e < edges.size(); ++e) {
        // Y0 = 0.3 gives ceil(1.9) = 2, the line at 0.3125; Y1 = 1 gives ceil(7.5) - 1 = 7, the
        // line at 0.9375. Where two edges meet on a sample line, the one ending there leaves it
        // out and the one starting there takes it, so the vertex is not counted twice in a
        // downward run.
        const int first = std::max(0, static_cast<int>(std::ceil(edges[e].Y0 * SampleLines - 0.5)));
        lastLine[e] = static_cast<int>(std::ceil(edges[e].Y1 * SampleLines - 0.5)) - 1;
        // Drops edges that lie between two sample lines, above the image or below it.
        if (first <= lastLine[e] && first < lines)
            starting[static_cast<size_t>(first)].push_back(e);
    }
    std::vector<size_t> active;
    std::vector<double> crossings;
    std::vector<float> row(static_cast<size_t>(width));
    constexpr float weight = 1.0f / SampleLines;
    for (int s = 0; s < lines; ++s) {
        const std::vector<size_t>& added = starting[static_cast<size_t>(s)];
        active.insert(active.end(), added.begin(), added.end());
        active.erase(
            std::remove_if(active.begin(), active.end(), [&](size_t e) { return lastLine[e] < s; }),
            active.end());
        const double y = (s + 0.5) / SampleLines;
        crossings.clear();
        for (size_t e : active) {
            const TEdge& edge = edges[e];
            crossings.push_back(edge.X0 +
                                (y - edge.Y0) * (edge.X1 - edge.X0) / (edge.Y1 - edge.Y0));
        }
        std::sort(crossings.begin(), crossings.end());
        // Crossings at 2, 5, 7 and 9 fill 2 to 5 and 7 to 9; the gap between pairs is a hole or
        // the outside.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2)
            AddSpan(row, crossings[k], crossings[k + 1], weight);
        // The eighth line completes a pixel row. The sum is capped at 1 against rounding, and the
        // row is cleared for the next eight lines.
        if (s % SampleLines == SampleLines - 1) {
            float* out = coverage.data() + static_cast<size_t>(s / SampleLines) * row.size();
            for (size_t x = 0; x < row.size(); ++x) out[x] = std::min(1.0f, row[x]);
            std::fill(row.begin(), row.end(), 0.0f);
        }
    }
    return coverage;
}

}  // namespace

// The image is output only: its bitmap, alpha and density are replaced. Width and height may
// stretch the mark differently in each direction.
void DrawTraced(const TTracedMark& mark, int width, int height, TWorkingImage& image) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Premultiplied red, green, blue and alpha of each pixel.
    std::vector<float> r(pixels), g(pixels), b(pixels), a(pixels);
    const double scaleX = mark.Width > 0 ? static_cast<double>(width) / mark.Width : 1;
    const double scaleY = mark.Height > 0 ? static_cast<double>(height) / mark.Height : 1;
    for (const TTraceLayer& layer : mark.Layers) {
        TEdgeList edges(scaleX, scaleY);
        for (const TTraceOutline& outline : layer.Outlines) edges.Outline(outline);
        if (edges.Edges().empty()) continue;
        const std::vector<float> coverage = Fill(edges.Edges(), width, height);
        const float cr = static_cast<float>(layer.Color & 0xFF);
        const float cg = static_cast<float>((layer.Color >> 8) & 0xFF);
        const float cb = static_cast<float>((layer.Color >> 16) & 0xFF);
        for (size_t i = 0; i < pixels; ++i) {
            const float c = coverage[i];
            if (c <= 0) continue;
            // Two layers each covering half a pixel leave alpha at 0.5 and then 0.75, with the
            // earlier colour halved by the later one.
            r[i] = r[i] * (1 - c) + cr * c;
            g[i] = g[i] * (1 - c) + cg * c;
            b[i] = b[i] * (1 - c) + cb * c;
            a[i] = a[i] * (1 - c) + c;
        }
    }
    image.Bitmap.Allocate(width, height, pf24bit);
    image.Alpha.assign(pixels, 0);
    const auto level = [](float v) {
        return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.Bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const size_t i =
                static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            const uint8_t alpha = level(a[i] * 255);
            image.Alpha[i] = alpha;
            uint8_t* p = row + 3 * static_cast<size_t>(x);
            // Alpha that rounds to 0 gives a white pixel. This also keeps the divisions below away
            // from zero.
            if (alpha == 0) {
                p[0] = p[1] = p[2] = 255;
                continue;
            }
            // Dividing by alpha restores the full ink colour: red 255 at half coverage is held as
            // 127.5 and comes out as 255, with the coverage kept in Alpha. Bytes are stored blue
            // first.
            p[0] = level(b[i] / a[i]);
            p[1] = level(g[i] / a[i]);
            p[2] = level(r[i] / a[i]);
        }
    }
    // Density grows with the pixel size, so the printed size stays the same: 100 pixels at 100 dpi
    // drawn 200 wide become 200 dpi. A density of 0 stays 0.
    image.DpiX = mark.DpiX * scaleX;
    image.DpiY = mark.DpiY * scaleY;
}

void DrawTracedResult(TWorkingImage& image, const TConversionOptions& options, int width,
                      int height) {
    // Tracing must finish before drawing, since the image is both source and target. If TraceMark
    // raises, the image has not been changed.
    const TTracedMark mark = TraceMark(image, options);
    DrawTraced(mark, width, height, image);
}

}  // namespace clarovex
