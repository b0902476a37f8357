/*
 * Turns the window's settings into conversion options: the defaults first, then the panel's
 * values, then the window's own controls.
 */
#include "app/ui/window_document.h"

#include "app/core/settings.h"

namespace clarovex {

TConversionOptions OptionsOf(const TSettingValues& values) {
    TConversionOptions options = DefaultOptions();
    ApplySettings(options, values);
    return options;
}

TConversionOptions TWindowDocument::Options() const {
    TConversionOptions options = OptionsOf(Settings.Values);
    // Assigned after the panel's values, so these fields win over whatever the panel set in them.
    PixelRules& rules = options.Rules;
    rules.HueLo = Settings.Sliders[0];
    rules.HueHi = Settings.Sliders[1];
    rules.RGBLevel = Settings.Sliders[2];
    rules.Brightness = Settings.Sliders[3];
    rules.GreyToWhite = false;
    rules.StampColor = Settings.PrintColor;
    rules.Stamp = rules.StampColor != clWhite;
    options.OutFileExt = Settings.Gif ? "GIF" : "PNG";
    // The selection, in the source's pixels, is cut by the crop stage.
    if (Settings.Selection) options.CropRect = Settings.Selection;
    return options;
}

}  // namespace clarovex
