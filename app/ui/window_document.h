// What the main window works on, apart from its widgets: the source open,
// the settings its conversions use, and what the last conversion gave. The
// window owns one; its widgets show it and their events change it.
#pragma once

#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/core/pipeline.h"
#include "app/ui/screen_conversion.h"
#include "app/ui/window_settings.h"

namespace clarovex {

// The open source.
struct TWindowSource {
    // Its path (empty until one has been opened) and its working image as
    // decoded, which every conversion copies (shared with the conversions
    // that are running).
    std::string FileName;
    std::shared_ptr<TWorkingImage> Image;
    // The file as it was when decoded, and the options it was read with.
    std::optional<TFileStamp> Stamp;
    TConversionOptions LoadedWith;
    // A scan as the scanner gave it (the window's DPI is applied to a copy).
    std::shared_ptr<const TWorkingImage> Scanned;
    int Page = 0;   // the page loaded, from 0
    int Pages = 1;  // the pages of the source
    // The file of the last paste or scan: Save suggests the last folder for it.
    std::string Pasted;
    // The copies of the image the previews' conversions read: fitted to them
    // (at the device pixel ratio it was made for), their top-left corner,
    // and the fitted copy with its density for settings that read the whole
    // image.
    std::shared_ptr<const TWorkingImage> Fitted, Corner, FittedWhole;
    double FittedDpr = 0;

    QSize Size() const {
        return Image ? QSize(Image->Bitmap.Width(), Image->Bitmap.Height()) : QSize();
    }
    // Forgets the copies made of the previous image.
    void DropCopies() {
        Fitted.reset();
        Corner.reset();
        FittedWhole.reset();
    }
};

// What the conversions read besides the source, and what undo restores.
struct TWindowSettings {
    // The sliders' values: hue from, hue to, RGB level, brightness.
    std::array<int, 4> Sliders{};
    TColor PrintColor = clWhite;  // white: no recolouring
    bool Cleared = false;         // no print colour, the swatch saying so
    bool Gif = false;             // the GIF box
    TSettingValues Values;        // the settings panel's, in use
    // The part of the source to keep, in its pixels; nothing for the whole.
    std::optional<TRect> Selection;
    bool operator==(const TWindowSettings&) const = default;
};

// What the last conversions gave.
struct TWindowResult {
    bool Pending = false;    // a preview conversion's result is still to come
    std::string Note;        // what the conversion says of it, for the hint line
    QString Error;           // why the last preview conversion failed
    QString PrintSize;       // its size, for the title strip
    QSize ScreenSourceSize;  // of the picture the last preview conversion read
    // The part of the source the result window shows, and its size.
    TRect Area;
    QSize ShownSize;
    // The areas of the result window's conversions still to come, by request.
    std::map<uint64_t, std::shared_ptr<TRect>> Areas;
};

struct TWindowDocument {
    TWindowSource Source;
    TWindowSettings Settings;
    TWindowResult Result;

    // The options of the window's conversions: the sliders' rules (no greys
    // to white; recolouring when the print colour is not white), the GIF
    // box as the output format, the panel's values and the selection.
    TConversionOptions Options() const;
};

// The options the values give, on top of the defaults; raises what the
// settings raise for a value they cannot read.
TConversionOptions OptionsOf(const TSettingValues& values);

}  // namespace clarovex
