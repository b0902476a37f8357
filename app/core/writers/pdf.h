// Writer: the result as a one-page PDF whose page is the mark at its
// physical size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/options.h"

namespace clarovex {

class TStream;
struct TWorkingImage;

// The page measures the image at its density (300 dpi when unknown). The
// image is deflated (PNG rows with their filter bytes, decoded by the PNG
// predictor), white is a colour-key /Mask while edges are hard, and the
// coverage an /SMask once there is an alpha plane.
void WritePdf(const TWorkingImage& image, TStream& stream);

// The file's frame: the header, numbered objects and streams as they are
// written, then the cross-reference table and trailer. Nothing in it depends
// on the time or the machine.
class TPdfWriter {
public:
    explicit TPdfWriter(TStream& stream);

    // Objects are numbered 1, 2, ... in the order they are written.
    void Object(int number, const std::string& dictionary);
    // `dictionary` ends in " >>"; the stream's /Length goes before it.
    void Stream(int number, const std::string& dictionary, const std::vector<uint8_t>& data);
    void Finish(int root);

private:
    void Begin(int number);
    void Write(const std::string& text);

    TStream& stream_;
    size_t position_ = 0;
    std::vector<size_t> offsets_;
};

// A number with up to `decimals` decimals, without trailing zeros.
std::string PdfNumber(double value, int decimals = 4);

}  // namespace clarovex
