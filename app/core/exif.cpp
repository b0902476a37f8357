// EXIF through libexif. Only IFD 0 (the primary image) is asked; IFD 1
// describes the thumbnail.
#include "app/core/exif.h"

#include <libexif/exif-data.h>
#include <libexif/exif-log.h>

#include <memory>

#include "app/core/core_texts.h"
#include "platform/exceptions.h"

namespace clarovex {

namespace {

struct TExifDataDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
struct TExifLogDeleter {
    void operator()(ExifLog* l) const { exif_log_unref(l); }
};

// libexif reports damage through its log and reads on.
void NoteDamage(ExifLog*, ExifLogCode code, const char*, const char*, va_list, void* damaged) {
    if (code == EXIF_LOG_CODE_CORRUPT_DATA) *static_cast<bool*>(damaged) = true;
}

// The first value of an entry of the expected format, or nullptr.
const unsigned char* FirstValue(ExifContent* ifd, ExifTag tag, ExifFormat format) {
    ExifEntry* entry = exif_content_get_entry(ifd, tag);
    if (entry == nullptr || entry->format != format || entry->components < 1 ||
        entry->data == nullptr || entry->size < exif_format_get_size(format))
        return nullptr;
    return entry->data;
}

double RationalValue(const unsigned char* value, ExifByteOrder order) {
    const ExifRational r = exif_get_rational(value, order);
    return r.denominator == 0 ? 0 : static_cast<double>(r.numerator) / r.denominator;
}

}  // namespace

TExifInfo ReadExif(const std::vector<uint8_t>& data) {
    TExifInfo info;
    if (data.empty()) return info;
    std::unique_ptr<ExifData, TExifDataDeleter> exif(exif_data_new());
    std::unique_ptr<ExifLog, TExifLogDeleter> log(exif_log_new());
    if (!exif || !log) return info;
    // Following the standard would make libexif add the entries it finds
    // missing, a resolution of 72 dpi among them; only what the file says counts.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    bool damaged = false;
    exif_log_set_func(log.get(), NoteDamage, &damaged);
    exif_data_log(exif.get(), log.get());
    exif_data_load_data(exif.get(), data.data(), static_cast<unsigned int>(data.size()));

    ExifContent* ifd0 = exif->ifd[EXIF_IFD_0];
    if (damaged || ifd0 == nullptr || ifd0->count == 0) {
        info.Warnings.emplace_back(texts::ExifDamaged);
        if (ifd0 == nullptr || ifd0->count == 0) return info;
    }
    const ExifByteOrder order = exif_data_get_byte_order(exif.get());

    if (const unsigned char* v = FirstValue(ifd0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT)) {
        const int orientation = exif_get_short(v, order);
        if (orientation >= 1 && orientation <= 8)
            info.Orientation = orientation;
        else
            info.Warnings.push_back(Format(texts::ExifBadOrientation, orientation));
    }

    const unsigned char* x = FirstValue(ifd0, EXIF_TAG_X_RESOLUTION, EXIF_FORMAT_RATIONAL);
    const unsigned char* y = FirstValue(ifd0, EXIF_TAG_Y_RESOLUTION, EXIF_FORMAT_RATIONAL);
    if (x == nullptr && y == nullptr) return info;
    // ResolutionUnit: 2 inches (also when absent), 3 centimetres, 1 none.
    int unit = 2;
    if (const unsigned char* u = FirstValue(ifd0, EXIF_TAG_RESOLUTION_UNIT, EXIF_FORMAT_SHORT))
        unit = exif_get_short(u, order);
    const double perUnitX = x ? RationalValue(x, order) : 0;
    const double perUnitY = y ? RationalValue(y, order) : perUnitX;
    const double scale = unit == 2 ? 1 : unit == 3 ? 2.54 : 0;
    if (scale == 0 || perUnitX <= 0 || perUnitY <= 0) {
        if (unit != 1) info.Warnings.emplace_back(texts::ExifBadResolution);
        return info;
    }
    info.DpiX = perUnitX * scale;
    info.DpiY = perUnitY * scale;
    return info;
}

}  // namespace clarovex
