// The main window is made from its layout table: every row is a control of
// the window in the row's parent and place, named as the row, and each
// control the window works with is the row meant for it.
#include <set>
#include <string>

#include "app/ui/main_window_layout.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using WindowLayout = WindowTest;

// Walks the layout table and looks each row up by object name in the finished window. Names must
// be unique across the whole form, because findChildren searches every level below it.
TEST_F(WindowLayout, EveryRowIsAControlInItsParentAndPlace) {
    std::set<std::string> names;
    for (const TControlRow& row : MainWindowLayout) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(names.insert(row.Name).second) << "named twice";
        const QList<QWidget*> found = Form().findChildren<QWidget*>(row.Name);
        // Stops the test here, since first() needs a found control. The rows after a missing one
        // are then not checked.
        ASSERT_EQ(found.size(), 1);
        const QWidget* control = found.first();
        const QWidget* parent = control->parentWidget();
        // A row without a parent sits directly on the form, whose object name is PngForm.
        EXPECT_EQ(parent->objectName().toStdString(), row.Parent ? row.Parent : "PngForm");
        if (row.Kind == TControlKind::ckPicture) {
            // A picture fills its parent's client area, whatever its row gives as place. The cast
            // requires that parent to be a TPanel.
            EXPECT_EQ(control->geometry(), static_cast<const TPanel*>(parent)->ClientRect());
        } else if (row.Place.isEmpty()) {
            // An empty place fixes only the top left corner. The control chooses its own size,
            // which just has to be non-empty.
            EXPECT_EQ(control->pos(), row.Place.topLeft());
            EXPECT_FALSE(control->size().isEmpty());
        } else if (std::string(row.Name) != "SourceInfo") {
            // The file's details narrow when a page chooser shows.
            EXPECT_EQ(control->geometry(), row.Place);
        }
    }
    EXPECT_EQ(Form().size(), MainWindowSize);
}

TEST_F(WindowLayout, EachControlIsTheRowMeantForIt) {
    const TMainWindowProbe p = Probe();
    // Pairs each control the probe returns with the object name of its row, so two controls of the
    // same type that were swapped would be noticed.
    const struct {
        const QWidget* Control;
        const char* Row;
    } rows[] = {
        {p.TitleStrip(), "Panel1"},
        {p.Icon(), "FormIcon"},
        {p.TitleLabel(), "Label1"},
        {p.MinimizeButton(), "btMinimize"},
        {p.CloseButton(), "btClose"},
        {p.OptionsButton(), "btOptions"},
        {p.SourceInfo(), "SourceInfo"},
        {p.PageBox(), "PageBox"},
        {p.LeftFrame(), "Panel3"},
        {p.RightFrame(), "Panel4"},
        {p.BottomFrame(), "Panel2"},
        {p.SourceHeading(), "Label2"},
        {p.BusyLabel(), "Label9"},
        {p.ResultHeading(), "Label3"},
        {p.SourceFrame(), "Panel6"},
        {p.SourcePreview(), "Image1"},
        {p.SourceMenuArea(), "Image3"},
        {p.ResultFrame(), "Panel7"},
        {p.ResultPreview(), "Image2"},
        {p.HueLoSlider(), "JvxSlider1"},
        {p.HueHiSlider(), "JvxSlider2"},
        {p.RGBLevelSlider(), "JvxSlider3"},
        {p.BrightnessSlider(), "JvxSlider4"},
        {p.HueLoLabel(), "Label4"},
        {p.HueHiLabel(), "Label5"},
        {p.RGBLevelLabel(), "Label6"},
        {p.BrightnessLabel(), "Label7"},
        {p.Hint(), "HintLabel"},
        {p.PrintColourHeading(), "Label8"},
        {p.Swatch(), "Panel8"},
        {p.PrintColourCell(), "Panel5"},
        {p.OpenButton(), "Button1"},
        {p.ConvertButton(), "JvNavPanelButtonEx1"},
        {p.ChooseColourButton(), "JvNavPanelButtonEx5"},
        {p.ClearColourButton(), "JvNavPanelButtonEx6"},
        {p.GifBox(), "JvCheckBox1"},
        {p.SaveButton(), "JvNavPanelButtonEx2"},
    };
    // A row added to the layout fails here until it gets a pair above. Only the counts are
    // compared, so each pair must name a different row.
    EXPECT_EQ(std::size(rows), std::size(MainWindowLayout));
    for (const auto& row : rows) {
        EXPECT_EQ(row.Control->objectName().toStdString(), row.Row);
    }
    // The previews' own-window items keep their names too.
    EXPECT_EQ(p.SourceWindowItem()->objectName(), "N1");
    EXPECT_EQ(p.ResultWindowItem()->objectName(), "N2");
}

}  // namespace
}  // namespace clarovex::test
