// The picture container: holds one graphic of any class and loads files by
// their extension through a registry of graphic classes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace clarovex {

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

class TPicture : public TPersistent {
public:
    TPicture() = default;
    std::string ClassName() const override { return "TPicture"; }

    // Empty until something is loaded or assigned.
    TGraphic* Graphic() const { return graphic_.get(); }
    // Stores a copy (a new object of the source's class, then Assign).
    void SetGraphic(const TGraphic* graphic);
    // The graphic when it is a bitmap; otherwise replaces it by a new empty bitmap.
    TBitmap* Bitmap();
    void SetBitmap(const TBitmap* bitmap) { SetGraphic(bitmap); }
    // Takes ownership without copying (for the codecs' own results).
    void TakeGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }

    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    void Assign(const TPersistent* source) override;

    // Chooses the class by the extension, case-insensitively; loads into a new
    // object and replaces the old graphic only on success. An extension
    // without an entry raises EInvalidGraphic "Unknown picture file extension (.%s)".
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);

    // The registry: extension without the dot ("PNG", "bmp"), description, factory.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicFactory factory);
    static void UnregisterFileFormat(const std::string& extension);
    // Description of a registered extension, empty when none.
    static std::string FileFormatDescription(const std::string& extension);
    // Creates a graphic for an extension; nullptr when none is registered.
    static std::unique_ptr<TGraphic> CreateForExtension(const std::string& extension);

protected:
    void AssignTo(TPersistent& dest) const override;

private:
    std::unique_ptr<TGraphic> graphic_;
};

// The image control: holds a picture and paints it at natural size.
class TImage : public TPersistent {
public:
    std::string ClassName() const override { return "TImage"; }
    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }

private:
    TPicture picture_;
};

// Registers an extension once at program start (a module-level static object).
struct TFileFormatRegistration {
    TFileFormatRegistration(const std::string& extension, const std::string& description,
                            TGraphicFactory factory) {
        TPicture::RegisterFileFormat(extension, description, std::move(factory));
    }
};

}  // namespace clarovex
