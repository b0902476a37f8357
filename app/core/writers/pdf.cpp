// A small PDF writer of our own: catalogue, page tree, one page, its
// content stream and the image (with its soft mask), then the
// cross-reference table. Nothing here depends on the time or the machine,
// so the same image always gives the same bytes.
#include "app/core/writers/pdf.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/core_texts.h"
#include "app/core/stages/crop.h"
#include "app/core/working_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

// The zlib stream of the image's rows as our PNG encoder writes them (each
// row Sub-filtered after its filter byte), for the PNG predictor.
std::vector<uint8_t> DeflatedRows(const TBitmap& bitmap) {
    TPNGObject png;
    png.ImportBitmap(bitmap, false, 0);
    TMemoryStream rows;
    png.DeflateRows(rows);
    return rows.TakeBytes();
}

// The coverage as an 8-bit bitmap with a grey table: the PNG of it holds one
// byte per pixel, as a DeviceGray image does.
void CoverageBitmap(const TWorkingImage& image, TBitmap& bitmap) {
    const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
    bitmap.Allocate(width, height, pf8bit);
    std::vector<TRGBQuad> greys(256);
    for (int i = 0; i < 256; ++i) greys[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    bitmap.SetColorTable(std::move(greys));
    for (int y = 0; y < height; ++y)
        std::copy_n(image.Alpha.data() + size_t(y) * width, width, bitmap.ScanLine(y));
}

std::string ImageDictionary(int width, int height, const char* colorSpace, int colors,
                            const std::string& extra) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + h + " /ColorSpace " +
           colorSpace +
           " /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " +
           std::to_string(colors) + " /BitsPerComponent 8 /Columns " + w + " >>" + extra + " >>";
}

}  // namespace

std::string PdfNumber(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

TPdfWriter::TPdfWriter(TStream& stream) : stream_(stream) {
    // The comment of four bytes above 127 tells transfer programs the file is binary.
    Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

void TPdfWriter::Object(int number, const std::string& dictionary) {
    Begin(number);
    Write(dictionary + "\nendobj\n");
}

void TPdfWriter::Stream(int number, const std::string& dictionary,
                        const std::vector<uint8_t>& data) {
    Begin(number);
    Write(dictionary.substr(0, dictionary.size() - 2) + " /Length " + std::to_string(data.size()) +
          " >>\nstream\n");
    stream_.WriteBuffer(data.data(), data.size());
    position_ += data.size();
    Write("\nendstream\nendobj\n");
}

void TPdfWriter::Finish(int root) {
    const size_t xref = position_;
    Write("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
    for (size_t offset : offsets_) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        Write(entry);
    }
    Write("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " +
          std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
}

void TPdfWriter::Begin(int number) {
    offsets_.push_back(position_);
    Write(std::to_string(number) + " 0 obj\n");
}

void TPdfWriter::Write(const std::string& text) {
    stream_.WriteBuffer(text.data(), text.size());
    position_ += text.size();
}

void WritePdf(const TWorkingImage& image, TStream& stream) {
    const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
    const double dpiX = image.DpiX > 0 ? image.DpiX : AssumedDpi;
    const double dpiY = image.DpiY > 0 ? image.DpiY : AssumedDpi;
    const double pointsX = width * 72.0 / dpiX, pointsY = height * 72.0 / dpiY;
    const std::string pageWidth = PdfNumber(pointsX);
    const std::string pageHeight = PdfNumber(pointsY);
    // The limits of a page that readers keep to; a page outside them is
    // shown at another size, or not at all.
    constexpr double SmallestSide = 3, LargestSide = 14400;
    if (!(pointsX >= SmallestSide && pointsX <= LargestSide && pointsY >= SmallestSide &&
          pointsY <= LargestSide))
        throw EConvertError(
            Format(texts::PdfPageOutOfRange, pageWidth.c_str(), pageHeight.c_str()));
    const bool soft = image.HasAlpha();

    TPdfWriter pdf(stream);
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pageWidth + " " + pageHeight +
                      "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>");
    const std::string content = "q " + pageWidth + " 0 0 " + pageHeight + " 0 0 cm /Im0 Do Q\n";
    pdf.Stream(4, "<< >>", std::vector<uint8_t>(content.begin(), content.end()));
    // Hard edges: white is transparent, as the colour key of the PNG.
    const std::string mask = soft ? " /SMask 6 0 R" : " /Mask [255 255 255 255 255 255]";
    pdf.Stream(5, ImageDictionary(width, height, "/DeviceRGB", 3, mask),
               DeflatedRows(image.Bitmap));
    if (soft) {
        TBitmap coverage;
        CoverageBitmap(image, coverage);
        pdf.Stream(6, ImageDictionary(width, height, "/DeviceGray", 1, ""), DeflatedRows(coverage));
    }
    pdf.Finish(1);
}

}  // namespace clarovex
