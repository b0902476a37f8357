// The main window's document: the options its settings give, and the
// controls showing the settings the conversions read after every kind of
// change.
#include "app/ui/window_document.h"

#include <QCheckBox>
#include <QtTest/QTest>
#include <functional>
#include <string>

#include "app/core/settings.h"
#include "app/ui/options_form.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

// Each row changes the base settings and states the matching change to the expected options. Only
// the fields compared at the end are checked, so a row about another option needs a comparison
// added there.
TEST(WindowDocument, OptionsFollowTheSettings) {
    struct Row {
        const char* Name;
        std::function<void(TWindowSettings&)> Change;
        std::function<void(TConversionOptions&)> Expect;
    };
    const Row rows[] = {
        {"the start", [](TWindowSettings&) {}, [](TConversionOptions&) {}},
        // Each slider to its own rule: hue from, hue to, RGB level, brightness.
        {"sliders",
         [](TWindowSettings& s) {
             // Four different values, so two sliders feeding each other's rules would fail the
             // comparison.
             s.Sliders = {11, 22, 33, 44};
         },
         [](TConversionOptions& o) {
             o.Rules.HueLo = 11;
             o.Rules.HueHi = 22;
             o.Rules.RGBLevel = 33;
             o.Rules.Brightness = 44;
         }},
        {"a print colour", [](TWindowSettings& s) { s.PrintColor = RGB(10, 20, 30); },
         [](TConversionOptions& o) {
             // Cleared is still true from the base settings here, so the colour alone decides that
             // recolouring is on.
             o.Rules.Stamp = true;
             o.Rules.StampColor = RGB(10, 20, 30);
         }},
        // White recolours nothing, whether the swatch says "clear" or not.
        {"white chosen", [](TWindowSettings& s) { s.Cleared = false; }, [](TConversionOptions&) {}},
        {"the GIF box", [](TWindowSettings& s) { s.Gif = true; },
         [](TConversionOptions& o) { o.OutFileExt = "GIF"; }},
        {"panel values",
         [](TWindowSettings& s) {
             s.Values = {{"Crop", "1"}, {"Format", "pdf"}};
         },
         [](TConversionOptions& o) {
             // The expected side goes through the same ApplySettings, so this row checks that the
             // values reach the options, not how their text is parsed.
             ApplySettings(o, {{"Crop", "1"}, {"Format", "pdf"}});
         }},
        {"a selection", [](TWindowSettings& s) { s.Selection = Rect(1, 2, 30, 40); },
         [](TConversionOptions& o) { o.CropRect = Rect(1, 2, 30, 40); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TWindowDocument document;
        // The expected options take their slider rules from DefaultOptions, so these four numbers
        // must match its hue range, RGB level and brightness, or even the unchanged row fails.
        document.Settings.Sliders = {120, 240, 200, 80};
        document.Settings.Cleared = true;
        row.Change(document.Settings);
        // The defaults, with the window's own rules: no greys to white, no
        // recolouring, PNG.
        TConversionOptions expected = DefaultOptions();
        expected.Rules.GreyToWhite = false;
        expected.Rules.Stamp = false;
        expected.Rules.StampColor = clWhite;
        expected.OutFileExt = "PNG";
        // Runs after the window's base rules are set, so a row can override them, as the GIF row
        // does with the extension.
        row.Expect(expected);
        const TConversionOptions options = document.Options();
        EXPECT_EQ(options.Rules, expected.Rules);
        EXPECT_EQ(options.OutputFormat(), expected.OutputFormat());
        EXPECT_EQ(options.OutFileExt, expected.OutFileExt);
        EXPECT_EQ(options.Crop, expected.Crop);
        EXPECT_EQ(options.CropRect, expected.CropRect);
    }
}

// Assigning the values is accepted as it is. The bad one comes to light only when Options() reads
// them, and it is thrown to the caller rather than skipped.
TEST(WindowDocument, ValuesTheSettingsCannotReadAreReported) {
    TWindowDocument document;
    document.Settings.Values = {{"Specks", "lots"}};
    EXPECT_THROW(document.Options(), ESettingsError);
}

using WindowDocumentShown = WindowTest;

// After each change the controls show what the conversions read: the
// sliders, the print colour, the swatch's "clear" and the GIF box.
TEST_F(WindowDocumentShown, TheControlsShowTheSettingsTheConversionsUse) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 32, 24);
    // Compares the controls with the document and then with the options built from it, so a
    // control that is out of step with either is caught. It does not know which values a step
    // should give, so it cannot tell whether undo reached the right state.
    const auto agree = [&](const char* step) {
        SCOPED_TRACE(step);
        const TMainWindowProbe p = Probe();
        const TWindowSettings& settings = p.Document().Settings;
        EXPECT_EQ(settings.Sliders[0], p.HueLoSlider()->Value());
        EXPECT_EQ(settings.Sliders[1], p.HueHiSlider()->Value());
        EXPECT_EQ(settings.Sliders[2], p.RGBLevelSlider()->Value());
        EXPECT_EQ(settings.Sliders[3], p.BrightnessSlider()->Value());
        EXPECT_EQ(settings.PrintColor, p.PrintColourCell()->Color());
        // The swatch has a caption exactly when the colour is cleared. The cell's colour alone
        // could not show this, as white can also be chosen.
        EXPECT_EQ(settings.Cleared, !p.Swatch()->Caption().isEmpty());
        EXPECT_EQ(settings.Gif, p.GifBox()->isChecked());
        const PixelRules rules = Form().WindowOptions().Rules;
        EXPECT_EQ(rules.HueLo, p.HueLoSlider()->Value());
        EXPECT_EQ(rules.RGBLevel, p.RGBLevelSlider()->Value());
        EXPECT_EQ(rules.StampColor, p.PrintColourCell()->Color());
    };
    agree("start");
    Probe().HueLoSlider()->setFocus();
    QTest::keyClick(Probe().HueLoSlider(), Qt::Key_Right);
    // A key step starts a burst that ends with a conversion of its own. Waiting for it keeps that
    // conversion out of the steps that follow.
    FinishKeySteps();
    agree("key step");
    Probe().RGBLevelSlider()->SetValue(150);
    agree("slider set");
    ChooseColor(Qt::red);
    agree("colour chosen");
    Probe().GifBox()->setChecked(true);
    agree("GIF box");
    // White is chosen and then the colour is cleared as two steps, since both give no recolouring
    // but may differ in Cleared.
    ChooseColor(Qt::white);
    agree("white chosen");
    Probe().ClearColourButton()->click();
    agree("cleared");
    Form().Undo();
    agree("undo");
    Form().Undo();
    agree("undo twice");
    Form().Redo();
    agree("redo");
    Probe().OptionsButton()->click();
    qobject_cast<QCheckBox*>(Form().OptionsForm()->Editor("Crop"))->setChecked(true);
    agree("panel value");
    // agree does not look at the panel's values, so Crop is checked separately here and again
    // after the reset.
    EXPECT_TRUE(Form().WindowOptions().Crop);
    Form().OptionsForm()->ResetButton->click();
    agree("reset");
    EXPECT_FALSE(Form().WindowOptions().Crop);
}

}  // namespace
}  // namespace clarovex::test
