/*
 * Packs one result three times into a single QMimeData: as encoded PNG bytes, as the bitmap's BMP
 * bytes and as a QImage.
 */
#include "app/ui/clipboard.h"

#include "app/ui/screen_conversion.h"
#include "platform/stream.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

// QByteArray copies the bytes here, so the mime data does not depend on the stream, which ends
// with ResultMimeData.
QByteArray Bytes(const TMemoryStream& stream) {
    return QByteArray(reinterpret_cast<const char*>(stream.Memory()),
                      static_cast<qsizetype>(stream.Bytes().size()));
}

}  // namespace

std::unique_ptr<QMimeData> ResultMimeData(TWorkingImage& result,
                                          const TConversionOptions& options) {
    auto mime = std::make_unique<QMimeData>();
    TMemoryStream png;
    MakeResultPng(result, options)->SaveToStream(png);
    mime->setData("image/png", Bytes(png));
    TMemoryStream bmp;
    result.Bitmap.SaveToStream(bmp);
    mime->setData("image/bmp", Bytes(bmp));
    mime->setImageData(WorkingImageToQImage(result, !result.HasAlpha()));
    return mime;
}

}  // namespace clarovex
