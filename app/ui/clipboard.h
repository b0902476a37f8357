// Copy: the result for other programs. Word processors and image editors
// take image/png with its transparency; programs that take only bitmaps get
// image/bmp (the mark on white); programs of this toolkit the picture itself.
// The PNG and BMP bytes are our own writers'.
#pragma once

#include <QMimeData>
#include <memory>

#include "app/core/pipeline.h"

namespace clarovex {

std::unique_ptr<QMimeData> ResultMimeData(TWorkingImage& result, const TConversionOptions& options);

}  // namespace clarovex
