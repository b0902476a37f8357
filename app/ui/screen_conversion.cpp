/*
 * Prepares copies of a working image for the preview, runs the conversion on them and encodes the
 * result as PNG. ScaledCopy and CornerCopy make small sources; ReducedCopyOptions and
 * WithReducedDensity adjust options and density to a source reduced by the same scale, and must be
 * used with one value for the result to match. ConvertForScreen copies its source, runs the
 * stages, records the note and full size, and only then fits or cuts the pixels.
 * WorkingImageToQImage turns a working image into a QImage without the conversion.
 */
#include "app/ui/screen_conversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/pipeline.h"
#include "png/png_object.h"

namespace clarovex {

// Device and inode change when another file takes over the path; size and modification time show a
// rewrite in place. stat follows symbolic links, so the stamp is that of the target.
std::optional<TFileStamp> TFileStamp::Of(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return TFileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                      info.st_mtim.tv_nsec};
}

QSize FittedDeviceSize(QSize picture, QSize panel, qreal dpr) {
    if (picture.isEmpty() || panel.isEmpty()) return {};
    // The smallest factor wins, and dpr caps it at natural size. A 2480 x 3508 picture in a 252 x
    // 252 panel at dpr 2 gets min(2, 0.203, 0.144), so 356 x 504; a 100 x 50 one gets 2, so 200 x
    // 100.
    const double scale = std::min({double(dpr), panel.width() * dpr / picture.width(),
                                   panel.height() * dpr / picture.height()});
    return {std::max(1, int(std::lround(picture.width() * scale))),
            std::max(1, int(std::lround(picture.height() * scale)))};
}

bool LargerThan(QSize picture, QSize panel) {
    return picture.width() > panel.width() || picture.height() > panel.height();
}

namespace {

// Means of whole k x k blocks (the last row and column of blocks may be
// narrower), read in one pass over the rows.
QImage BlockMeans(const TBitmap& bitmap, int k) {
    const int w = bitmap.Width(), h = bitmap.Height();
    // Rounded up, so that the remainder gets a block of its own: a width of 10 with k = 4 gives 3
    // blocks, the last 2 pixels wide.
    const int bw = (w + k - 1) / k, bh = (h + k - 1) / k;
    QImage blocks(bw, bh, QImage::Format_RGB32);
    std::vector<uint64_t> sums(3 * size_t(bw));
    for (int by = 0; by < bh; ++by) {
        std::fill(sums.begin(), sums.end(), 0);
        const int y0 = by * k, y1 = std::min(h, y0 + k);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* p = bitmap.ScanLine(y);
            for (int bx = 0; bx < bw; ++bx) {
                const int n = std::min(k, w - bx * k);
                uint64_t b = 0, g = 0, r = 0;
                // p is not reset between blocks: it walks the row once, 3 bytes a pixel in blue,
                // green, red order.
                for (int i = 0; i < n; ++i, p += 3) b += p[0], g += p[1], r += p[2];
                sums[3 * bx] += b, sums[3 * bx + 1] += g, sums[3 * bx + 2] += r;
            }
        }
        auto* out = reinterpret_cast<QRgb*>(blocks.scanLine(by));
        for (int bx = 0; bx < bw; ++bx) {
            // The true pixel count of the block, so that narrower edge blocks are not darkened.
            // Adding half of it rounds to nearest: 10 and 11 sum to 21, and (21 + 1) / 2 = 11.
            const uint64_t area = uint64_t(std::min(k, w - bx * k)) * uint64_t(y1 - y0);
            const auto mean = [&](int c) { return int((sums[3 * bx + c] + area / 2) / area); };
            out[bx] = qRgb(mean(2), mean(1), mean(0));
        }
    }
    return blocks;
}

void ImageToBitmap(const QImage& image, TBitmap& bitmap) {
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    bitmap.Allocate(rgb.width(), rgb.height(), pf24bit);
    // Copied row by row because QImage pads its rows to 4 bytes.
    for (int y = 0; y < rgb.height(); ++y) bitmap.WriteRowBGR(y, 0, rgb.width(), rgb.scanLine(y));
}

}  // namespace

std::shared_ptr<const TWorkingImage> ScaledCopy(const TWorkingImage& image, QSize size) {
    auto copy = std::make_shared<TWorkingImage>();
    const int w = image.Bitmap.Width(), h = image.Bitmap.Height();
    // Nothing is enlarged: a size that covers the image both ways, or an empty one, gives a plain
    // copy.
    if (size.isEmpty() || (size.width() >= w && size.height() >= h)) {
        copy->CopyFrom(image);
        return copy;
    }
    // Whole blocks first, so that the source is read once; the factor left
    // (under 2) is Qt's area scaling of the small image.
    const int k = std::max(1, std::min(w / size.width(), h / size.height()));
    ImageToBitmap(
        BlockMeans(image.Bitmap, k).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
        copy->Bitmap);
    copy->DpiX = image.DpiX * size.width() / w;
    copy->DpiY = image.DpiY * size.height() / h;
    return copy;
}

std::shared_ptr<const TWorkingImage> CornerCopy(const TWorkingImage& image, QSize size) {
    auto copy = std::make_shared<TWorkingImage>();
    const int w = std::min(size.width(), image.Bitmap.Width());
    const int h = std::min(size.height(), image.Bitmap.Height());
    copy->DpiX = image.DpiX;
    copy->DpiY = image.DpiY;
    // An empty corner still carries the density, but no pixels.
    if (w <= 0 || h <= 0) return copy;
    copy->Bitmap.Allocate(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        std::memcpy(copy->Bitmap.ScanLine(y), image.Bitmap.ScanLine(y), 3 * size_t(w));
    if (image.HasAlpha()) {
        copy->Alpha.resize(size_t(w) * h);
        // Coverage is one byte a pixel without row padding, so the copy steps by its own width and
        // the source by the full one.
        for (int y = 0; y < h; ++y)
            std::memcpy(copy->Alpha.data() + size_t(y) * w,
                        image.Alpha.data() + size_t(y) * image.Bitmap.Width(), w);
    }
    return copy;
}

TScreenPicture ConvertForScreen(const TWorkingImage& source, const TConversionOptions& options,
                                const TScreenFinish& finish) {
    TWorkingImage work;
    work.CopyFrom(source);
    RunStages(work, options);
    TScreenPicture picture;
    // Note and full size are taken before any resizing, so they describe the converted result and
    // not the preview's pixels.
    picture.Note = ResultNote(work);
    picture.FullWidth = work.Bitmap.Width();
    picture.FullHeight = work.Bitmap.Height();
    if (finish.Reduced > 0) {
        // Dividing by the copy's scale gives the size the whole source would have led to. A 300 x
        // 400 result at scale 0.25 stands for 1200 x 1600; in a 252 x 252 box that fits as 189 x
        // 252, and the 300 x 400 pixels are resampled to it.
        picture.FullWidth = std::max(1, int(std::lround(picture.FullWidth / finish.Reduced)));
        picture.FullHeight = std::max(1, int(std::lround(picture.FullHeight / finish.Reduced)));
        const QSize full(picture.FullWidth, picture.FullHeight);
        const QSize fitted =
            LargerThan(full, finish.Size) ? full.scaled(finish.Size, Qt::KeepAspectRatio) : full;
        if (fitted != QSize(work.Bitmap.Width(), work.Bitmap.Height()) && !fitted.isEmpty()) {
            ResampleImage(work, std::max(1, fitted.width()), std::max(1, fitted.height()));
        }
        picture.Png = MakeResultPng(work, options);
        return picture;
    }
    const QSize full(picture.FullWidth, picture.FullHeight);
    // Outlines are traced at the result's size and drawn at the preview's.
    if (options.Traced()) {
        const QSize drawn =
            finish.Kind == TScreenFinish::TKind::fkFit && LargerThan(full, finish.Size)
                ? full.scaled(finish.Size, Qt::KeepAspectRatio)
                : full;
        DrawTracedResult(work, options, std::max(1, drawn.width()), std::max(1, drawn.height()));
        // A corner is drawn at full size first and then cut, so its outlines keep their natural
        // size. The cut is clipped to the result.
        if (finish.Kind == TScreenFinish::TKind::fkCorner)
            CutImage(work, Rect(0, 0, std::min(full.width(), finish.Size.width()),
                                std::min(full.height(), finish.Size.height())));
        picture.Png = MakeResultPng(work, options);
        return picture;
    }
    switch (finish.Kind) {
        case TScreenFinish::TKind::fkNone:
            break;
        case TScreenFinish::TKind::fkFit:
            if (LargerThan(full, finish.Size)) {
                const QSize fitted = full.scaled(finish.Size, Qt::KeepAspectRatio);
                // QSize::scaled can round a very thin picture to 0: 5000 x 3 in a 252 box gives a
                // height of 0, raised to 1 here.
                ResampleImage(work, std::max(1, fitted.width()), std::max(1, fitted.height()));
            }
            break;
        case TScreenFinish::TKind::fkCorner:
            CutImage(work, Rect(0, 0, std::min(full.width(), finish.Size.width()),
                                std::min(full.height(), finish.Size.height())));
            break;
    }
    picture.Png = MakeResultPng(work, options);
    return picture;
}

TConversionOptions ReducedCopyOptions(const TConversionOptions& options, double scale) {
    TConversionOptions reduced = options;
    const auto pixels = [scale](TLength& length) {
        // Physical lengths are left alone because the reduced density already accounts for them;
        // scaling both would shrink them twice.
        if (length.Given() && !length.Physical) length.Value *= scale;
    };
    pixels(reduced.CropMargin);
    pixels(reduced.Width);
    pixels(reduced.Height);
    for (TSpeckSize* size : {&reduced.Clean.Specks, &reduced.Clean.Holes}) {
        // These are areas, so the scale counts twice: 100 square pixels at scale 0.1 become 1.
        if (!size->Off() && !size->SquareMillimetres) size->Value *= scale * scale;
    }
    if (reduced.CropRect) {
        TRect& keep = *reduced.CropRect;
        const auto scaled = [scale](int at) { return int(std::lround(at * scale)); };
        // Rounding could close a narrow rectangle, so right and bottom stay at least one pixel
        // beyond left and top: 10 to 14 at scale 0.1 rounds to 1 and 1, and becomes 1 to 2.
        keep = Rect(scaled(keep.Left), scaled(keep.Top),
                    std::max(scaled(keep.Right), scaled(keep.Left) + 1),
                    std::max(scaled(keep.Bottom), scaled(keep.Top) + 1));
    }
    for (int* most : {&reduced.MaxWidth, &reduced.MaxHeight}) {
        // 0 means no limit and must stay 0; a set limit must not round down to it.
        if (*most > 0) *most = std::max(1, int(std::lround(*most * scale)));
    }
    return reduced;
}

std::shared_ptr<const TWorkingImage> WithReducedDensity(const TWorkingImage& copy,
                                                        const TWorkingImage& source, double scale) {
    auto dense = std::make_shared<TWorkingImage>();
    dense->CopyFrom(copy);
    // Computed from the source, not the copy: ScaledCopy leaves an unstated density of 0 at 0,
    // which would lose the scale. A source at 300 with scale 0.25 gives 75.
    dense->DpiX = (source.DpiX > 0 ? source.DpiX : AssumedDpi) * scale;
    dense->DpiY = (source.DpiY > 0 ? source.DpiY : AssumedDpi) * scale;
    return dense;
}

QImage WorkingImageToQImage(const TWorkingImage& image, bool keyWhite) {
    const TBitmap& bitmap = image.Bitmap;
    const int w = bitmap.Width(), h = bitmap.Height();
    const bool alpha = image.HasAlpha() || keyWhite;
    QImage result(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = bitmap.ScanLine(y);
        if (!alpha) {
            std::memcpy(result.scanLine(y), p, 3 * size_t(w));
            continue;
        }
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        const uint8_t* a = image.HasAlpha() ? image.Alpha.data() + size_t(y) * w : nullptr;
        for (int x = 0; x < w; ++x, p += 3) {
            // Real coverage takes precedence over the white key. The three bytes ANDed give 255
            // only when each is 255, so pure white turns transparent and 254, 255, 255 stays
            // opaque.
            const int coverage = a ? a[x] : ((p[0] & p[1] & p[2]) == 255 ? 0 : 255);
            out[x] = qRgba(p[2], p[1], p[0], coverage);
        }
    }
    return result;
}

}  // namespace clarovex
