// The PDF of outlines: the frame of the image PDF (output_pdf.h) with a page
// that fills paths instead of drawing an image.
#include <zlib.h>

#include <string>

#include "app/core/pipeline.h"
#include "app/core/stages/crop.h"
#include "app/core/writers/pdf.h"
#include "app/core/writers/vector_writers.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

// Each number is followed by a space, so the next point or the operator letter can be appended
// without a separator.
void AppendPoint(std::string& out, const TTracePoint& p) {
    // Pixels to a hundredth.
    out += PdfNumber(p.X, 2);
    out += ' ';
    out += PdfNumber(p.Y, 2);
    out += ' ';
}

// The buffer starts at compressBound, the longest result zlib can give for this length. compress2
// then overwrites size with the length it really wrote, and the final resize cuts the rest off.
std::vector<uint8_t> Deflated(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<uint8_t> data(size);
    if (compress2(data.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw EOutOfMemory("Out of memory");
    data.resize(size);
    return data;
}

}  // namespace

std::vector<uint8_t> VectorPdfBytes(const TTracedMark& mark) {
    // A density of zero or less is replaced before anything is divided by it.
    const double dpiX = mark.DpiX > 0 ? mark.DpiX : AssumedDpi;
    const double dpiY = mark.DpiY > 0 ? mark.DpiY : AssumedDpi;
    const std::string pageWidth = PdfNumber(mark.Width * 72.0 / dpiX);
    // A point is 1/72 inch, so 600 pixels at 300 dpi give 144 points. The height is also the
    // matrix's vertical shift: y = 0 lands on the page's top edge and y = Height on 0.
    const std::string pageHeight = PdfNumber(mark.Height * 72.0 / dpiY);

    // The outlines are in pixels with y growing downwards: one matrix takes
    // them to points on the page.
    std::string content = "q " + PdfNumber(72.0 / dpiX) + " 0 0 " + PdfNumber(-72.0 / dpiY) +
                          " 0 " + pageHeight + " cm\n";
    for (const TTraceLayer& layer : mark.Layers) {
        if (layer.Outlines.empty()) continue;
        // Red is the lowest byte of Color and blue the third, so 0x0000FF is pure red. PDF wants
        // each channel from 0 to 1.
        content += PdfNumber((layer.Color & 0xFF) / 255.0) + " " +
                   PdfNumber(((layer.Color >> 8) & 0xFF) / 255.0) + " " +
                   PdfNumber(((layer.Color >> 16) & 0xFF) / 255.0) + " rg\n";
        for (const TTraceOutline& outline : layer.Outlines) {
            // As in the SVG: between two corners the outline goes from corner to corner.
            const std::vector<TTraceSegment>& segments = outline.Segments;
            const size_t n = segments.size();
            // The outline is closed, so the last segment's neighbour is the first. The index is
            // taken modulo n, so this must not be called for an outline without segments.
            const auto between = [&](size_t i) {
                return !segments[i].Curve && !segments[(i + 1) % n].Curve;
            };
            // When the last and the first segment are both corners, the path starts at the first
            // corner itself. Four corners give m at the first A, l at the other three, then h.
            const bool fromCorner = n > 1 && between(n - 1);
            AppendPoint(content, fromCorner ? segments[0].A : outline.Start);
            content += "m\n";
            for (size_t i = 0; i < n; ++i) {
                const TTraceSegment& s = segments[i];
                if (s.Curve) {
                    AppendPoint(content, s.A);
                    AppendPoint(content, s.B);
                    AppendPoint(content, s.End);
                    content += "c\n";
                    continue;
                }
                if (i > 0 || !fromCorner) {
                    AppendPoint(content, s.A);
                    content += "l\n";
                }
                // A curve takes the current point as its start, so a corner beside one must first
                // reach its End. With n == 1 the segment is its own neighbour and between would
                // drop the End.
                if (!between(i) || n == 1) {
                    AppendPoint(content, s.End);
                    content += "l\n";
                }
            }
            content += "h\n";
        }
        // One even-odd fill for the whole layer, so an outline inside another cuts a hole in it.
        content += "f*\n";
    }
    content += "Q\n";

    TMemoryStream stream;
    TPdfWriter pdf(stream);
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pageWidth + " " + pageHeight +
                      "] /Resources << >> /Contents 4 0 R >>");
    pdf.Stream(4, "<< /Filter /FlateDecode >>", Deflated(content));
    pdf.Finish(1);
    return stream.TakeBytes();
}

// Any format but ofSvg gives the PDF. The document is complete in memory before the first write,
// so a failed trace leaves the stream untouched.
void WriteTraced(const TWorkingImage& image, const TConversionOptions& options, TStream& stream) {
    const TTracedMark mark = TraceMark(image, options);
    const std::vector<uint8_t> bytes =
        options.OutputFormat() == TOutputFormat::ofSvg ? SvgBytes(mark) : VectorPdfBytes(mark);
    stream.WriteBuffer(bytes.data(), bytes.size());
}

}  // namespace clarovex
