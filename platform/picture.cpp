/*
 * Keeps a table of graphic classes keyed by upper-cased file extension and uses it to fill a
 * picture, which owns at most one graphic. Loading cuts the extension out of the file name, has
 * the matching factory make an empty graphic, and lets that graphic read the file itself.
 * Assigning clones the source through its own class instead of sharing it. In both cases the new
 * graphic is complete before it replaces the old one, so an exception on the way leaves the
 * picture unchanged.
 */
#include "platform/picture.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/platform_texts.h"
#include "platform/text.h"

namespace clarovex {

namespace {

struct FileFormat {
    std::string Extension;  // upper-cased, without the dot
    std::string Description;
    TGraphicFactory Factory;
};

// Function-local so that registrations from other modules' static objects
// never run before it exists.
std::vector<FileFormat>& Registry() {
    static std::vector<FileFormat> formats = {
        {"BMP", "Bitmaps", [] { return std::make_unique<TBitmap>(); }},
        {"JPEG", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); }},
        {"JPG", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); }},
    };
    return formats;
}

// Linear search by the upper-cased key. The pointer refers into the registry's vector, so it must
// not be kept across a registration or removal.
const FileFormat* Find(const std::string& extension) {
    std::string key = UpperAscii(extension);
    for (const auto& f : Registry())
        if (f.Extension == key) return &f;
    return nullptr;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicFactory factory) {
    // Dropping any earlier entry first keeps one entry per extension, so the latest registration
    // wins, even over the built-in formats.
    UnregisterFileFormat(extension);
    Registry().push_back({UpperAscii(extension), description, std::move(factory)});
}

void TPicture::UnregisterFileFormat(const std::string& extension) {
    auto& r = Registry();
    std::string key = UpperAscii(extension);
    r.erase(
        std::remove_if(r.begin(), r.end(), [&](const FileFormat& f) { return f.Extension == key; }),
        r.end());
}

std::string TPicture::FileFormatDescription(const std::string& extension) {
    const FileFormat* f = Find(extension);
    return f ? f->Description : std::string();
}

std::unique_ptr<TGraphic> TPicture::CreateForExtension(const std::string& extension) {
    const FileFormat* f = Find(extension);
    return f ? f->Factory() : nullptr;
}

void TPicture::SetGraphic(const TGraphic* graphic) {
    if (!graphic) {
        graphic_.reset();
        return;
    }
    // Setting the picture's own graphic changes nothing, which spares a needless copy.
    if (graphic == graphic_.get()) return;
    auto copy = graphic->NewInstance();
    copy->Assign(graphic);
    graphic_ = std::move(copy);
}

TBitmap* TPicture::Bitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return bitmap;
    // The previous graphic is destroyed here, so pointers obtained earlier from Graphic() dangle.
    graphic_ = std::make_unique<TBitmap>();
    return static_cast<TBitmap*>(graphic_.get());
}

void TPicture::Assign(const TPersistent* source) {
    if (!source) {
        graphic_.reset();
    } else if (auto* picture = dynamic_cast<const TPicture*>(source)) {
        // Unwraps the other picture, so an empty source empties this one as well.
        SetGraphic(picture->Graphic());
    } else if (auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(source);
    }
}

void TPicture::AssignTo(TPersistent& dest) const {
    if (graphic_) {
        // Offers the held graphic, not the picture, so the destination need only know graphic
        // classes.
        dest.Assign(graphic_.get());
        return;
    }
    TPersistent::AssignTo(dest);
}

void TPicture::LoadFromFile(const std::string& fileName) {
    std::string name = fileName;
    size_t slash = name.find_last_of('/');
    // The folder part goes first, so that a dot in a folder name is not taken for the extension:
    // "a.b/scan" gives "scan" and no extension, "a.b/scan.x.bmp" gives "bmp".
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : base.substr(dot + 1);
    auto graphic = CreateForExtension(extension);
    if (!graphic || extension.empty())
        throw EInvalidGraphic(Format(platformtext::UnknownExtension, extension.c_str()));
    graphic->LoadFromFile(fileName);
    graphic_ = std::move(graphic);
}

void TPicture::SaveToFile(const std::string& fileName) {
    // An empty picture writes no file and raises nothing.
    if (graphic_) graphic_->SaveToFile(fileName);
}

}  // namespace clarovex
