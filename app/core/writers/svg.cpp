// The SVG writer. Coordinates are whole numbers of quarter pixels (a path's
// transform scales them to the viewBox's pixels), relative to the current
// point, each rounded from the exact point so that no error adds up along an
// outline.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/core/stages/crop.h"
#include "app/core/writers/pdf.h"
#include "app/core/writers/vector_writers.h"

namespace clarovex {

namespace {

constexpr double UnitsPerPixel = 4;

int64_t Units(double value) {
    return static_cast<int64_t>(std::llround(value * UnitsPerPixel));
}

class TPathText {
public:
    explicit TPathText(std::string& out) : out_(out) {}

    void MoveTo(const TTracePoint& p) {
        const int64_t x = Units(p.X), y = Units(p.Y);
        Command(first_ ? 'M' : 'm');
        if (first_) {
            Pair(x, y);
        } else {
            Pair(x - x_, y - y_);
        }
        first_ = false;
        x_ = startX_ = x;
        y_ = startY_ = y;
        // After a move further pairs would be lines: the next command is always written.
        command_ = 0;
    }
    // A line along an axis needs one number.
    void LineTo(const TTracePoint& p) {
        const int64_t x = Units(p.X), y = Units(p.Y);
        if (y == y_ && x != x_) {
            Command('h');
            Number(x - x_);
        } else if (x == x_ && y != y_) {
            Command('v');
            Number(y - y_);
        } else {
            Command('l');
            Pair(x - x_, y - y_);
        }
        x_ = x, y_ = y;
    }
    void CurveTo(const TTracePoint& a, const TTracePoint& b, const TTracePoint& p) {
        Command('c');
        Pair(Units(a.X) - x_, Units(a.Y) - y_);
        Pair(Units(b.X) - x_, Units(b.Y) - y_);
        const int64_t x = Units(p.X), y = Units(p.Y);
        Pair(x - x_, y - y_);
        x_ = x, y_ = y;
    }
    void Close() {
        out_ += 'z';
        command_ = 'z';
        x_ = startX_, y_ = startY_;
    }

private:
    void Command(char c) {
        if (c == command_) return;
        out_ += c;
        command_ = c;
        separate_ = false;
    }
    // A minus sign parts two numbers as well as a blank does.
    void Number(int64_t units) {
        if (separate_ && units >= 0) out_ += ' ';
        out_ += std::to_string(units);
        separate_ = true;
    }
    void Pair(int64_t x, int64_t y) {
        Number(x);
        Number(y);
    }

    std::string& out_;
    bool first_ = true;
    bool separate_ = false;
    char command_ = 0;
    int64_t x_ = 0, y_ = 0, startX_ = 0, startY_ = 0;
};

std::string Millimetres(int pixels, double dpi) {
    return PdfNumber(pixels * 25.4 / (dpi > 0 ? dpi : AssumedDpi), 3) + "mm";
}

}  // namespace

std::vector<uint8_t> SvgBytes(const TTracedMark& mark) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        Millimetres(mark.Width, mark.DpiX) + "\" height=\"" + Millimetres(mark.Height, mark.DpiY) +
        "\" viewBox=\"0 0 " + std::to_string(mark.Width) + " " + std::to_string(mark.Height) +
        "\">\n";
    for (const TTraceLayer& layer : mark.Layers) {
        if (layer.Outlines.empty()) continue;
        char fill[8];
        std::snprintf(fill, sizeof fill, "#%02x%02x%02x", layer.Color & 0xFF,
                      (layer.Color >> 8) & 0xFF, (layer.Color >> 16) & 0xFF);
        out += std::string("<path fill=\"") + fill +
               "\" fill-rule=\"evenodd\" transform=\"scale(.25)\" d=\"";
        TPathText path(out);
        for (const TTraceOutline& outline : layer.Outlines) {
            const std::vector<TTraceSegment>& segments = outline.Segments;
            const size_t n = segments.size();
            // Between two corners the end point lies on the line from one
            // corner to the next: the outline goes from corner to corner.
            const auto between = [&](size_t i) {
                return !segments[i].Curve && !segments[(i + 1) % n].Curve;
            };
            const bool fromCorner = n > 1 && between(n - 1);
            path.MoveTo(fromCorner ? segments[0].A : outline.Start);
            for (size_t i = 0; i < n; ++i) {
                const TTraceSegment& s = segments[i];
                if (s.Curve) {
                    path.CurveTo(s.A, s.B, s.End);
                } else {
                    if (i > 0 || !fromCorner) path.LineTo(s.A);
                    if (!between(i) || n == 1) path.LineTo(s.End);
                }
            }
            path.Close();
        }
        out += "\"/>\n";
    }
    out += "</svg>\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace clarovex
