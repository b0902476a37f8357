// The main window's layout: one row per control, in the order they are made
// (later ones lie over earlier ones), each with its object name, its parent,
// its kind, its place and size in pixels of the parent, and its caption.
// The window's builders make the controls from these rows and give them
// their behaviour (png_form.cpp).
#pragma once

#include <QRect>
#include <QWidget>
#include <cstddef>
#include <map>
#include <string>

#include "app/ui/controls.h"
#include "app/ui/ui_texts.h"

namespace clarovex {

enum class TControlKind {
    ckPanel,        // a panel of the row's colour; the caption, if any, centred
    ckFramedPanel,  // a preview's frame: a panel with a 2-pixel bevel
    ckLabel,        // text of the row's colour, sized to it unless the row gives a size
    ckTitle,        // the same in bold
    ckIcon,         // the window icon
    ckStripButton,  // a glyph button of the title strip, 16 x 16
    ckSpinBox,
    ckPicture,  // an image control filling its parent's inside, of the row's colour
    ckSlider,
    ckButton,  // a gradient push button
    ckCheckBox,
};

struct TControlRow {
    const char* Name;
    const char* Parent;  // the row of the control it lies in; nullptr for the window
    TControlKind Kind;
    // In the parent; a size of 0 x 0: the control's own (its text's, its glyph's).
    QRect Place;
    const char* Caption = nullptr;  // a text of ui_texts.h, translated when shown
    TColor Colour = clBlack;
    TGlyph Glyph = nullptr;
};

// The window: 549 x 505.
inline constexpr QSize MainWindowSize{549, 505};

inline constexpr TControlRow MainWindowLayout[] = {
    // The title strip, its controls, and the frame.
    {"Panel1", nullptr, TControlKind::ckPanel, {0, 0, 549, 23}, "     ", StripColor},
    {"FormIcon", "Panel1", TControlKind::ckIcon, {4, 1, 21, 21}},
    {"Label1", "Panel1", TControlKind::ckTitle, {109, 4, 0, 0}, texts::Title, clWhite},
    {"btMinimize",
     "Panel1",
     TControlKind::ckStripButton,
     {502, 4, 0, 0},
     nullptr,
     clBlack,
     MinimizeGlyph},
    {"btClose",
     "Panel1",
     TControlKind::ckStripButton,
     {529, 4, 0, 0},
     nullptr,
     clBlack,
     CloseGlyph},
    {"btOptions",
     "Panel1",
     TControlKind::ckStripButton,
     {475, 4, 0, 0},
     nullptr,
     clBlack,
     OptionsGlyph},
    // The open file's name and details, narrowed by the page chooser when shown.
    {"SourceInfo", "Panel1", TControlKind::ckLabel, {180, 5, 290, 13}, nullptr, clWhite},
    {"PageBox", "Panel1", TControlKind::ckSpinBox, {406, 2, 64, 19}},
    {"Panel3", nullptr, TControlKind::ckPanel, {0, 23, 3, 479}, nullptr, StripColor},
    {"Panel4", nullptr, TControlKind::ckPanel, {546, 23, 3, 479}, nullptr, StripColor},
    {"Panel2", nullptr, TControlKind::ckPanel, {0, 502, 549, 3}, nullptr, StripColor},

    // The previews, their headings and the busy label between them.
    {"Label2", nullptr, TControlKind::ckLabel, {113, 28, 0, 0}, texts::SourceHeading},
    {"Label9", nullptr, TControlKind::ckLabel, {224, 28, 97, 13}, texts::Busy, clRed},
    {"Label3", nullptr, TControlKind::ckLabel, {377, 28, 0, 0}, texts::ResultHeading},
    {"Panel6",
     nullptr,
     TControlKind::ckFramedPanel,
     {16, 45, 256, 256},
     nullptr,
     PreviewPanelColor},
    {"Image1", "Panel6", TControlKind::ckPicture, {}, nullptr, PreviewPanelColor},
    // Always empty, over Image1: it carries the source preview's menu.
    {"Image3", "Panel6", TControlKind::ckPicture, {}, nullptr, PreviewPanelColor},
    {"Panel7",
     nullptr,
     TControlKind::ckFramedPanel,
     {280, 45, 256, 256},
     nullptr,
     PreviewPanelColor},
    {"Image2", "Panel7", TControlKind::ckPicture, {}, nullptr, PreviewPanelColor},

    // The sliders, then their labels.
    {"JvxSlider1", nullptr, TControlKind::ckSlider, {9, 302, 347, 33}},
    {"JvxSlider2", nullptr, TControlKind::ckSlider, {9, 334, 347, 33}},
    {"JvxSlider3", nullptr, TControlKind::ckSlider, {9, 371, 347, 33}},
    {"JvxSlider4", nullptr, TControlKind::ckSlider, {9, 409, 347, 33}},
    {"Label4", nullptr, TControlKind::ckLabel, {430, 311, 0, 0}, texts::HueLoCaption},
    {"Label5", nullptr, TControlKind::ckLabel, {430, 343, 0, 0}, texts::HueHiCaption},
    {"Label6", nullptr, TControlKind::ckLabel, {430, 380, 0, 0}, texts::RGBLevelCaption},
    {"Label7", nullptr, TControlKind::ckLabel, {430, 417, 0, 0}, texts::BrightnessCaption},

    // The hint line, the print colour, and the hidden panel whose colour is
    // the print colour.
    {"HintLabel", nullptr, TControlKind::ckLabel, {12, 447, 388, 14}, nullptr, RGB(150, 70, 0)},
    {"Label8", nullptr, TControlKind::ckLabel, {408, 448, 0, 0}, texts::PrintColourHeading},
    {"Panel8", nullptr, TControlKind::ckPanel, {408, 475, 48, 21}, nullptr, WindowColor},
    {"Panel5", nullptr, TControlKind::ckPanel, {400, 56, 25, 17}, nullptr, clWhite},

    // The bottom row.
    {"Button1", nullptr, TControlKind::ckButton, {8, 475, 59, 22}, texts::OpenCaption},
    {"JvNavPanelButtonEx1",
     nullptr,
     TControlKind::ckButton,
     {74, 475, 89, 22},
     texts::ConvertCaption},
    {"JvNavPanelButtonEx5",
     nullptr,
     TControlKind::ckButton,
     {169, 475, 79, 22},
     texts::ChooseColourCaption},
    {"JvNavPanelButtonEx6",
     nullptr,
     TControlKind::ckButton,
     {257, 475, 106, 22},
     texts::ClearColourCaption},
    {"JvCheckBox1", nullptr, TControlKind::ckCheckBox, {368, 478, 38, 17}, texts::GifCaption},
    {"JvNavPanelButtonEx2",
     nullptr,
     TControlKind::ckButton,
     {463, 474, 78, 22},
     texts::SaveCaption},
};

// The row of the main window's layout named so (one that is there).
const TControlRow& MainWindowRow(const char* name);

// Makes the control of a row in its parent, placed, named and captioned.
QWidget* MakeControl(const TControlRow& row, QWidget* parent);

// The controls of a layout made in a window, found by their rows' names.
class TLaidOutControls {
public:
    // Makes every row's control in the table's order (a parent's row comes
    // before its children's).
    template <size_t N>
    TLaidOutControls(QWidget* window, const TControlRow (&rows)[N]) {
        for (const TControlRow& row : rows) {
            QWidget* parent = row.Parent != nullptr ? controls_.at(row.Parent) : window;
            controls_[row.Name] = MakeControl(row, parent);
        }
    }
    // The control of the row named so, of the class its kind makes.
    template <class T>
    T* Get(const char* name) const {
        return static_cast<T*>(controls_.at(name));
    }

private:
    std::map<std::string, QWidget*> controls_;
};

}  // namespace clarovex
