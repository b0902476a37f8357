// Converting for the screen: the previews show at most 252 x 252 pixels of a
// scan that may have 35 million, so the result they show is converted from a
// copy of the source sized for them (the whole source downscaled when the
// previews are fitted, its top-left corner at natural size), through the
// same pipeline as Save. Options whose result depends on the whole image at
// full resolution (crop, a target size) convert the whole source, and the
// result is brought to the preview's size afterwards.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <QSize>
#include <memory>
#include <optional>
#include <string>

#include "app/core/pipeline.h"
#include "app/ui/screen_worker.h"

namespace clarovex {

// What identifies a file's contents for re-reading it when it changes.
struct TFileStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    int64_t ModifiedSeconds = 0;
    long ModifiedNanoseconds = 0;

    // Nothing when the file cannot be examined.
    static std::optional<TFileStamp> Of(const std::string& path);
    friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

// The device-pixel size at which a picture of `picture` pixels is shown
// fitted into a panel of `panel` logical pixels: the whole picture, aspect
// kept, never larger than its natural size (one picture pixel to one
// logical pixel, `dpr` device pixels).
QSize FittedDeviceSize(QSize picture, QSize panel, qreal dpr);

// True when the picture does not fit the panel at natural size.
bool LargerThan(QSize picture, QSize panel);

// The image downscaled to `size` by averaging the area each new pixel
// covers (the source's colours, before any rule), its density scaled with it.
std::shared_ptr<const TWorkingImage> ScaledCopy(const TWorkingImage& image, QSize size);
// The top-left `size` of the image (clipped to it), pixels as they are.
std::shared_ptr<const TWorkingImage> CornerCopy(const TWorkingImage& image, QSize size);

// How a result converted from the whole source is brought to the preview.
struct TScreenFinish {
    enum class TKind { fkNone, fkFit, fkCorner } Kind = TKind::fkNone;
    QSize Size;  // fkFit: the device-pixel box; fkCorner: the corner's size
    // fkFit from a reduced copy of the source: the copy's scale (0: the
    // whole source). The result stands for one this much larger, and is
    // brought to that one's fitted size.
    double Reduced = 0;
};

// The options for converting a copy of the source reduced by `scale`: the
// sizes given in pixels (specks and holes, crop margin, target and largest
// sizes) scaled with it. The copy's density is scaled too (ReducedCopy), so
// that physical sizes need nothing.
TConversionOptions ReducedCopyOptions(const TConversionOptions& options, double scale);
// A copy of the reduced copy whose density is the source's (or the assumed
// one, when the source states none) times `scale`.
std::shared_ptr<const TWorkingImage> WithReducedDensity(const TWorkingImage& copy,
                                                        const TWorkingImage& source, double scale);

// Converts a copy of `source` with the options (the stages of Save; the
// file-size budget, which only the writers know, is not run) and brings the
// result to the preview. Safe off the GUI thread: it reads `source` and
// writes only its own.
TScreenPicture ConvertForScreen(const TWorkingImage& source, const TConversionOptions& options,
                                const TScreenFinish& finish);

// The working image's pixels as a QImage: 24-bit colour, or with an alpha
// channel from its coverage, or from its white (the transparent colour
// while edges are hard) when `keyWhite`.
QImage WorkingImageToQImage(const TWorkingImage& image, bool keyWhite);

}  // namespace clarovex
