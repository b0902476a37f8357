// How the window tests reach the main window's controls and state: the
// window keeps them private, and this probe, a friend of it, names each one
// by its job.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QSettings>
#include <QSize>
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
    TPanel* TitleStrip() const { return form_.titleStrip_; }
    QLabel* Icon() const { return form_.icon_; }
    QLabel* TitleLabel() const { return form_.titleLabel_; }
    TSpeedButton* MinimizeButton() const { return form_.minimizeButton_; }
    TSpeedButton* CloseButton() const { return form_.closeButton_; }
    TSpeedButton* OptionsButton() const { return form_.optionsButton_; }
    QLabel* SourceInfo() const { return form_.sourceInfo_; }
    QSpinBox* PageBox() const { return form_.pageBox_; }
    TPanel* LeftFrame() const { return form_.leftFrame_; }
    TPanel* RightFrame() const { return form_.rightFrame_; }
    TPanel* BottomFrame() const { return form_.bottomFrame_; }

    // The previews: the headings, the busy label between them, the frames and
    // pictures (the source's menu area lies over its picture, always empty).
    QLabel* SourceHeading() const { return form_.sourceHeading_; }
    QLabel* BusyLabel() const { return form_.busyLabel_; }
    QLabel* ResultHeading() const { return form_.resultHeading_; }
    TPanel* SourceFrame() const { return form_.sourceFrame_; }
    TImageControl* SourcePreview() const { return form_.sourcePreview_; }
    TImageControl* SourceMenuArea() const { return form_.sourceMenuArea_; }
    TPanel* ResultFrame() const { return form_.resultFrame_; }
    TImageControl* ResultPreview() const { return form_.resultPreview_; }

    // The sliders and their labels, in the window's order.
    TJvxSlider* HueLoSlider() const { return form_.hueLoSlider_; }
    TJvxSlider* HueHiSlider() const { return form_.hueHiSlider_; }
    TJvxSlider* RGBLevelSlider() const { return form_.rgbLevelSlider_; }
    TJvxSlider* BrightnessSlider() const { return form_.brightnessSlider_; }
    QLabel* HueLoLabel() const { return form_.hueLoLabel_; }
    QLabel* HueHiLabel() const { return form_.hueHiLabel_; }
    QLabel* RGBLevelLabel() const { return form_.rgbLevelLabel_; }
    QLabel* BrightnessLabel() const { return form_.brightnessLabel_; }

    // The print colour: its heading, the swatch the user sees and the hidden
    // cell whose colour is the print colour (white for none); the hint line.
    QLabel* PrintColourHeading() const { return form_.printColourHeading_; }
    TPanel* Swatch() const { return form_.swatch_; }
    TPanel* PrintColourCell() const { return form_.printColourCell_; }
    QLabel* Hint() const { return form_.hint_; }

    // The bottom row, from left to right.
    TJvNavPanelButtonEx* OpenButton() const { return form_.openButton_; }
    TJvNavPanelButtonEx* ConvertButton() const { return form_.convertButton_; }
    TJvNavPanelButtonEx* ChooseColourButton() const { return form_.chooseColourButton_; }
    TJvNavPanelButtonEx* ClearColourButton() const { return form_.clearColourButton_; }
    QCheckBox* GifBox() const { return form_.gifBox_; }
    TJvNavPanelButtonEx* SaveButton() const { return form_.saveButton_; }

    // The previews' menus and their items.
    QMenu* SourceMenu() const { return form_.sourceMenu_; }
    QMenu* ResultMenu() const { return form_.resultMenu_; }
    QAction* SourceWindowItem() const { return form_.sourceWindowItem_; }
    QAction* ResultWindowItem() const { return form_.resultWindowItem_; }
    QAction* SourceFitItem() const { return form_.sourceFitItem_; }
    QAction* ResultFitItem() const { return form_.resultFitItem_; }
    QAction* CopyItem() const { return form_.copyItem_; }
    const QList<QAction*>& BackdropItems() const { return form_.backdropItems_; }
    // The open source: its file (empty before the first open) and its image
    // as decoded (nothing before the first open).
    const std::string& SourceFile() const { return form_.document_.Source.FileName; }
    const std::shared_ptr<TWorkingImage>& SourceImage() const {
        return form_.document_.Source.Image;
    }

    // The source, the settings and the last results.
    const TWindowDocument& Document() const { return form_.document_; }
    // The panel's values in use (the last that the settings could read).
    const TSettingValues& OptionValues() const { return form_.document_.Settings.Values; }
    // How the previews show their pictures now.
    TPreviewMode PreviewMode() const { return form_.PreviewMode(); }
    // What the window remembers (nullptr without a home folder).
    QSettings* Memory() const { return form_.memory_.get(); }

    // What the tests wait for. True while a burst of key steps has its
    // closing conversion to come; while a preview's result is to come; while
    // the last preview conversion failed; while a run of slider moves is
    // still to become an undo step.
    bool KeyBurstActive() const { return form_.keyBurst_.isActive(); }
    bool ResultPending() const { return form_.document_.Result.Pending; }
    bool PreviewFailed() const { return form_.PreviewFailed(); }
    bool UndoPending() const { return form_.undoTimer_.isActive(); }
    // The size of the picture the last preview conversion read.
    QSize ScreenSourceSize() const { return form_.document_.Result.ScreenSourceSize; }
    // The worker that converts for the previews, and the one that converts
    // the whole source again for the result window while it is open.
    TScreenWorker* ScreenWorker() const { return form_.worker_.get(); }
    TScreenWorker* ResultWorker() const { return form_.resultWorker_.get(); }
    // What closing the window runs, without closing it.
    void Shutdown() const { form_.Shutdown(); }

private:
    TPngForm& form_;
};

}  // namespace clarovex::test
