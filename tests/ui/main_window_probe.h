// How the window tests reach the main window's controls and state: the
// window keeps them private, and this probe, a friend of it, names each one
// by its job.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QSpinBox>
#include <memory>
#include <string>

#include "app/ui/controls.h"
#include "app/ui/jvx_slider.h"
#include "app/ui/png_form.h"

namespace clarovex::test {

class TMainWindowProbe {
public:
    explicit TMainWindowProbe(TPngForm& form) : form_(form) {}

    // The title strip and the frame around the window.
    TPanel* TitleStrip() const { return form_.Panel1; }
    QLabel* Icon() const { return form_.FormIcon; }
    QLabel* TitleLabel() const { return form_.Label1; }
    TSpeedButton* MinimizeButton() const { return form_.btMinimize; }
    TSpeedButton* CloseButton() const { return form_.btClose; }
    TSpeedButton* OptionsButton() const { return form_.btOptions; }
    QLabel* SourceInfo() const { return form_.SourceInfo; }
    QSpinBox* PageBox() const { return form_.PageBox; }
    TPanel* LeftFrame() const { return form_.Panel3; }
    TPanel* RightFrame() const { return form_.Panel4; }
    TPanel* BottomFrame() const { return form_.Panel2; }

    // The previews: the headings, the busy label between them, the frames and
    // pictures (the source's menu area lies over its picture, always empty).
    QLabel* SourceHeading() const { return form_.Label2; }
    QLabel* BusyLabel() const { return form_.Label9; }
    QLabel* ResultHeading() const { return form_.Label3; }
    TPanel* SourceFrame() const { return form_.Panel6; }
    TImageControl* SourcePreview() const { return form_.Image1; }
    TImageControl* SourceMenuArea() const { return form_.Image3; }
    TPanel* ResultFrame() const { return form_.Panel7; }
    TImageControl* ResultPreview() const { return form_.Image2; }

    // The sliders and their labels, in the window's order.
    TJvxSlider* HueLoSlider() const { return form_.JvxSlider1; }
    TJvxSlider* HueHiSlider() const { return form_.JvxSlider2; }
    TJvxSlider* RGBLevelSlider() const { return form_.JvxSlider3; }
    TJvxSlider* BrightnessSlider() const { return form_.JvxSlider4; }
    QLabel* HueLoLabel() const { return form_.Label4; }
    QLabel* HueHiLabel() const { return form_.Label5; }
    QLabel* RGBLevelLabel() const { return form_.Label6; }
    QLabel* BrightnessLabel() const { return form_.Label7; }

    // The print colour: its heading, the swatch the user sees and the hidden
    // cell whose colour is the print colour (white for none); the hint line.
    QLabel* PrintColourHeading() const { return form_.Label8; }
    TPanel* Swatch() const { return form_.Panel8; }
    TPanel* PrintColourCell() const { return form_.Panel5; }
    QLabel* Hint() const { return form_.HintLabel; }

    // The bottom row, from left to right.
    TJvNavPanelButtonEx* OpenButton() const { return form_.Button1; }
    TJvNavPanelButtonEx* ConvertButton() const { return form_.JvNavPanelButtonEx1; }
    TJvNavPanelButtonEx* ChooseColourButton() const { return form_.JvNavPanelButtonEx5; }
    TJvNavPanelButtonEx* ClearColourButton() const { return form_.JvNavPanelButtonEx6; }
    QCheckBox* GifBox() const { return form_.JvCheckBox1; }
    TJvNavPanelButtonEx* SaveButton() const { return form_.JvNavPanelButtonEx2; }

    // The previews' menus and their items.
    QMenu* SourceMenu() const { return form_.PopupMenu1; }
    QMenu* ResultMenu() const { return form_.PopupMenu2; }
    QAction* SourceWindowItem() const { return form_.N1; }
    QAction* ResultWindowItem() const { return form_.N2; }
    QAction* SourceFitItem() const { return form_.FitAction1; }
    QAction* ResultFitItem() const { return form_.FitAction2; }
    QAction* CopyItem() const { return form_.CopyAction; }
    const QList<QAction*>& BackdropItems() const { return form_.BackdropActions; }
    // The open source: its file (empty before the first open) and its image
    // as decoded (nothing before the first open).
    const std::string& SourceFile() const { return SourceFileName; }
    const std::shared_ptr<TWorkingImage>& SourceImage() const { return WorkImage; }

private:
    TPngForm& form_;
};

}  // namespace clarovex::test
