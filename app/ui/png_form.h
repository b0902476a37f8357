// The main window: a borderless window with its own title strip, the source
// and result previews, four sliders for the conversion settings, the print
// colour swatch and the command buttons. Every command and slider event
// converts again and shows the result: the source is decoded once per open,
// and the result the previews show is converted on a worker thread from a
// copy of it sized for them (screen_conversion.h); Save, Copy and the result
// window convert the whole source with the same rules. What the window
// works on (source, settings, results) is its document (window_document.h);
// its controls are made from a layout table (main_window_layout.h) and kept
// private: the window tests reach them through a probe (tests/ui).
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "app/ui/controls.h"
#include "app/ui/jvx_slider.h"
#include "app/ui/screen_conversion.h"
#include "app/ui/screen_worker.h"
#include "app/ui/window_document.h"
#include "app/ui/window_settings.h"

namespace clarovex {

class TSPForm;
class TRPForm;
class TOptionsForm;
class TLaidOutControls;
namespace test {
class TMainWindowProbe;
}

class TPngForm final : public QWidget {
    Q_OBJECT
    // The window tests' way in (tests/ui).
    friend class test::TMainWindowProbe;

public:
    // The preview windows are not owned.
    TPngForm(TSPForm* spForm, TRPForm* rpForm);
    ~TPngForm() override;

    // The window's commands (also its keys). Errors they raise are reported
    // by the caller (ReportErrors).
    // Open (Ctrl+O) and Save (Ctrl+S), through a file dialog made for the use.
    void OpenWithDialog();
    void SaveWithDialog();
    // The previews' "own window" items: the source, and the whole result.
    void ShowSourceWindow();
    void ShowResultWindow();
    // "Clear": no print colour (white), the swatch saying so.
    void ClearPrintColor();
    // The open source as the source preview holds it.
    const TPicture& SourcePicture() const { return sourcePreview_->Picture(); }

    // Opens a source (Open and drop): the picture is loaded first, and only a
    // picture that loaded and that the conversion can read replaces the open one.
    void OpenSource(const QString& path);
    // Ctrl+V: a picture on the clipboard becomes the source, converted as an
    // opened file is (it is written as a BMP into a folder of the window's);
    // nothing without one. Save then suggests "pasted_TR" in the last folder.
    void PasteSource();
    // Ctrl+Shift+O: the Scan dialog; the scan becomes the source, held in
    // memory (named scan-<date>-<time>), saved as a pasted picture is.
    void ScanSource();
    void OpenScanned(std::shared_ptr<const TWorkingImage> scan);
    // The accepted choice of the colour dialog.
    void SetPrintColor(TColor color);

    // Key steps come in bursts (a held key, or presses queued while a long
    // conversion ran): the first step of a burst converts at once, the rest
    // of it once, when no key step has come for KeyBurstGap milliseconds.
    static constexpr int KeyBurstGap = 150;

    // Screen conversions of at most this many pixels are waited for (they
    // take a millisecond or two); a larger one is waited for only this many
    // milliseconds, and its result is shown when it comes.
    static constexpr int64_t WaitedPixels = 512 * 512;
    static constexpr int FrameBudget = 12;

    // The options of the window's conversions (TWindowDocument::Options).
    TConversionOptions WindowOptions() const;
    // The whole source converted with the window's options; nothing when
    // no source is open.
    std::shared_ptr<TWorkingImage> FullResult(const TConversionOptions& options) const;
    // Switches both previews between fitted and natural size; remembered.
    void TogglePreviewFit();
    // Copy: the whole result on the clipboard (clipboard.h); nothing without one.
    void CopyResult();
    // The settings panel, made when first shown.
    void ShowOptions();
    TOptionsForm* OptionsForm() const { return optionsForm_.get(); }
    // Writes the window's settings into the per-user settings file that
    // batch mode and the command line read ([PARAMS]).
    void SaveBatchPreset();
    // The sliders, print colour, GIF box and panel back to their defaults.
    void ResetToDefaults();
    // Ctrl+Z and Ctrl+Shift+Z: the sliders, print colour, GIF box and panel
    // values as they were before the last change, and again after it. A run
    // of slider moves with no gap of UndoGap milliseconds is one change.
    void Undo();
    void Redo();
    static constexpr int UndoGap = 300;
    // The selection: the part of the source Save, Copy, the previews and the
    // batch preset keep (the options' CropRect), in the source's pixels;
    // nothing for the whole. Drawn in the result window; cleared by Esc
    // there, its menu, or opening another picture; undone as any change.
    std::optional<TRect> Selection() const { return document_.Settings.Selection; }
    void SetSelection(std::optional<TRect> selection);
    // A rectangle of the picture the result window shows, as the selection.
    void SelectInResult(QRect picture);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Title strip and frame.
    TPanel* titleStrip_;
    QLabel* icon_;
    QLabel* titleLabel_;
    TSpeedButton* minimizeButton_;
    TSpeedButton* closeButton_;
    // Added to the strip: the settings panel (also Ctrl+P), and the open
    // file's name, pixel size and resolution.
    TSpeedButton* optionsButton_;
    QLabel* sourceInfo_;
    // The page of a source of several (TIFF, PDF), from 1; shown only for
    // such a source, outside the Tab order (also Ctrl+PgUp, Ctrl+PgDown).
    QSpinBox* pageBox_;
    TPanel* leftFrame_;
    TPanel* rightFrame_;
    TPanel* bottomFrame_;

    QLabel* sourceHeading_;
    QLabel* busyLabel_;
    QLabel* resultHeading_;
    TPanel* sourceFrame_;
    TImageControl* sourcePreview_;
    TImageControl* sourceMenuArea_;
    TPanel* resultFrame_;
    TImageControl* resultPreview_;

    TJvxSlider* hueLoSlider_;
    TJvxSlider* hueHiSlider_;
    TJvxSlider* rgbLevelSlider_;
    TJvxSlider* brightnessSlider_;
    QLabel* hueLoLabel_;
    QLabel* hueHiLabel_;
    QLabel* rgbLevelLabel_;
    QLabel* brightnessLabel_;

    QLabel* printColourHeading_;
    TPanel* swatch_;  // the swatch the user sees
    // Added under the sliders: says when the settings recolour nothing.
    QLabel* hint_;
    TPanel* printColourCell_;  // hidden; its colour is the print colour, white for none

    TJvNavPanelButtonEx* openButton_;
    TJvNavPanelButtonEx* convertButton_;
    TJvNavPanelButtonEx* chooseColourButton_;
    TJvNavPanelButtonEx* clearColourButton_;
    QCheckBox* gifBox_;
    TJvNavPanelButtonEx* saveButton_;

    // The open, save and colour dialogs are made for each use (OpenWithDialog,
    // SaveWithDialog, ChoosePrintColor).
    QMenu* sourceMenu_;
    QMenu* resultMenu_;
    QAction* sourceWindowItem_;
    QAction* resultWindowItem_;
    // Added to the previews' menus while a picture is open: the fitted
    // display (on or off, in both previews) and Copy.
    QAction* sourceFitItem_;
    QAction* resultFitItem_;
    QAction* copyItem_;
    // Added between the fitted display and Copy, between separators: what
    // shows through the result preview's transparent parts (the window
    // colour as always; remembered).
    QList<QAction*> backdropItems_;

    // The form's events.
    void Prepare();
    void ShowStartValues();
    void Shutdown();
    void DropFiles(const QList<QUrl>& urls);
    // "Convert": the previews converted again with the window's settings.
    void ConvertForPreviews();
    // The colour dialog; its accepted choice becomes the print colour.
    void ChoosePrintColor();
    // Ctrl+Q and the strip's close button; the minimize button takes the
    // shown preview windows with it.
    void Quit();
    void MinimizeWithPreviews();

    // The controls of the layout (main_window_layout.h), given their behaviour
    // by part: the title strip, the previews, the sliders with the print
    // colour, the bottom row, and the previews' menus.
    void CreateControls();
    // True while the last preview conversion failed: the result preview is
    // empty and the hint line says why.
    bool PreviewFailed() const { return !document_.Result.Error.isEmpty(); }
    // How the previews show their pictures now: as the user chose, else
    // fitted when the picture is larger than the preview.
    TPreviewMode PreviewMode() const;
    void BuildTitleStrip(const TLaidOutControls& controls);
    void BuildPreviews(const TLaidOutControls& controls);
    void BuildSliders(const TLaidOutControls& controls);
    void BuildButtons(const TLaidOutControls& controls);
    void BuildMenus();
    // Binds every event to its handler, all in one place.
    void BuildActions();
    // Runs a handler; an error it raises is shown in a message box captioned
    // with the application title, and the program carries on.
    template <class F>
    void ReportErrors(F&& handler);
    void SliderChange(TJvxSlider* slider, QLabel* label, const char* prefix, const char* memoryKey);
    void KeyStepConversion();
    void KeyBurstEnded();
    // Tab goes through the previews, the sliders, the bottom row from left
    // to right and the title strip's buttons.
    void SetTabOrder();
    // Decodes the open file again when it changed on disk since it was read
    // (or the options read it differently); raises what the loader raises.
    void EnsureSourceCurrent(const TConversionOptions& options);
    // Decodes page `page` (from 0, the last one when the file has fewer) of
    // a file into a new working image and the source preview.
    void LoadWorkImage(const std::string& fileName, const TConversionOptions& options,
                       int page = 0);
    // The open scan, with the options' density, as the working image.
    void LoadScanned(const TConversionOptions& options);
    // Opens another page of the open source, with the window's settings.
    void ChoosePage(int page);
    void NextPage() { ChoosePage(document_.Source.Page + 1); }
    void PreviousPage() { ChoosePage(document_.Source.Page - 1); }
    // The page chooser for the source's pages.
    void ShowPageChooser();
    // Another picture is the source: no selection, its pages and details shown.
    void ShowNewPicture();
    // Lets go of what the previous source's big buffers live on.
    void ReleaseOldPicture();
    // The copies of the source the previews' conversions read.
    std::shared_ptr<const TWorkingImage> FittedSource();
    std::shared_ptr<const TWorkingImage> CornerSource();
    QSize SourceSize() const;
    // Gives the previews the mode and, when fitted, the source's small copy.
    void UpdatePreviews();
    uint64_t SubmitScreenConversion(const TConversionOptions& options, bool& waited);
    void ApplyScreenResult(TScreenResult result);
    // The worker's news, on the GUI thread.
    void ScreenResultReady();
    // The result window, while open, converted again with the options.
    void FollowInResultWindow(const TConversionOptions& options);
    void ResultWindowReady();
    void SetResultCompareSource();
    // Pops up a preview's menu, with the entries that need a picture when one is open.
    void PopupPreviewMenu(QMenu* menu, const QList<QAction*>& withPicture, QWidget* area,
                          QPoint at);
    // What was remembered, applied at the start.
    void Recall();
    void Remember(const char* key, const QVariant& value);
    // Converts the files of a drop of several beside their sources.
    void ConvertDropped();
    // The panel's values changed: used when the settings can read them.
    void OptionsChanged();
    void ShowSourceInfo();
    void ShowHint();
    void ShowGifBoxState();
    // The output's pixel size, and its size on paper when it states a
    // density; empty when it is the described output of the source's size.
    QString PrintSize(QSize output) const;

    // A change to undo: at once, or once a run of them is over.
    void StateChanged(bool now);
    void CommitState();
    // The panel's values in use, kept for the next run.
    void RememberOptionValues();
    void ApplyState(const TWindowSettings& state);

    TSPForm* spForm_;
    TRPForm* rpForm_;
    bool activated_ = false;
    QColor lastColor_ = Qt::black;
    QTimer keyBurst_;
    bool keyConversionDue_ = false;
    int handlerDepth_ = 0;  // handlers running now, their message boxes included

    // The source, the settings and the last results.
    TWindowDocument document_;
    std::unique_ptr<QSettings> memory_;
    std::optional<TPreviewMode> previewChoice_;
    std::unique_ptr<TOptionsForm> optionsForm_;
    std::vector<std::string> dropped_;  // several dropped, to be converted

    std::unique_ptr<TScreenWorker> worker_;
    std::unique_ptr<TScreenWorker> resultWorker_;
    bool liveStep_ = false;  // a conversion of a drag or key step is running
    std::unique_ptr<QTemporaryDir> pasteFolder_;
    int pastes_ = 0;
    // What undo restores, oldest first, and the one shown.
    std::vector<TWindowSettings> history_;
    size_t historyAt_ = 0;
    QTimer undoTimer_;
    bool restoring_ = false;
};

}  // namespace clarovex
