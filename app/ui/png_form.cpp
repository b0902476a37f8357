/*
 * Runs the main window: it loads a picture, previews it beside the converted result, and saves or
 * copies that result. Controls write to document_.Settings, from which WindowOptions makes the
 * options of a conversion. ConvertForPreviews reloads the source if it must, submits a job to
 * worker_ and shows the result at once or later through ScreenResultReady; resultWorker_ feeds the
 * result window in the same way. Save and Copy convert the whole source again and do not use the
 * preview. ReportErrors counts the handlers running, and results posted by the workers wait until
 * that count is zero. Snapshots of the settings in history_ serve Undo and Redo.
 */
#include "app/ui/png_form.h"

#include <malloc.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QThread>

#include "app/core/core_texts.h"
#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "app/ui/busy_work.h"
#include "app/ui/clipboard.h"
#include "app/ui/drop_batch.h"
#include "app/ui/main_window_layout.h"
#include "app/ui/option_rows.h"
#include "app/ui/options_form.h"
#include "app/ui/preview_forms.h"
#include "app/ui/scan_dialog.h"
#include "app/ui/translations.h"
#include "app/ui/ui_texts.h"
#include "app/ui/window_settings.h"
#include "platform/exceptions.h"
#include "platform/platform_texts.h"
#include "platform/text.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

QString Text(const char* text) {
    return Tr(text);
}

// Gives a Qt path in the file system's 8-bit encoding, the form that std::string file names have
// here. QFile::decodeName is the way back wherever such a name is shown.
std::string FileName(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The source format of a file the window converts; raises for any other,
// with the picture container's text for an extension it does not know.
const TSourceFormat& WindowSourceFormat(const std::string& fileName) {
    const std::string extension = UpperExtension(fileName);
    if (const TSourceFormat* format = FindSourceFormat(extension, TLoadMode::lmInteractive)) {
        return *format;
    }
    // The extension as typed, without its dot. For "a.Xyz" the name has 5 characters and the
    // extension 4, so the substring starts at 5 - 4 + 1 = 2 and gives "Xyz". Without an extension
    // it starts at the end of the name and is empty.
    const std::string bare =
        fileName.substr(fileName.size() - extension.size() + (extension.empty() ? 0 : 1));
    // Two different refusals: an extension that no picture class is known for gets the container's
    // text, while one that is known but has no converter here goes on to the NoConverter text.
    if (!TPicture::CreateForExtension(bare)) {
        throw EInvalidGraphic(Format(platformtext::UnknownExtension, bare.c_str()));
    }
    throw EInvalidGraphic(Format(Text(texts::NoConverter).toUtf8().constData(), extension.c_str()));
}

// True when the options decode a source the same way: orientation and
// density are applied at load, and EXIF is read only for the settings that
// use it.
bool ReadAlike(const TConversionOptions& a, const TConversionOptions& b) {
    // EnsureSourceCurrent asks this before a conversion. False makes it load the source again; a
    // change of other options, such as a colour or a slider, goes on with the picture already
    // decoded. An option that comes to affect loading has to be compared here too.
    return a.AutoOrient == b.AutoOrient && a.Dpi == b.Dpi && a.ReadsDensity() == b.ReadsDensity();
}

// True when a given value asks for a result that depends on the whole image
// at full resolution, so that the previews cannot convert a smaller copy.
bool NeedsWholeSource(const TSettingValues& values) {
    // Looks at the rows marked WholeSource alone. An empty value and the text "0" both count as
    // the option being off.
    for (const TOptionRow& row : OptionRows) {
        if (!row.WholeSource) continue;
        for (const auto& [key, value] : values) {
            if (key == row.Key && !value.empty() && value != "0") return true;
        }
    }
    return false;
}

// The whole source converted with the options.
std::shared_ptr<TWorkingImage> WholeResult(const TWorkingImage& source,
                                           const TConversionOptions& options) {
    // RunStages changes the image it is given, so it gets a copy: the source is shared with the
    // document and with jobs on the workers, and the next conversion starts from it again.
    auto result = std::make_shared<TWorkingImage>();
    result->CopyFrom(source);
    RunStages(*result, options);
    return result;
}

// Appends the extension unless the name already ends in it, in any case.
std::string WithExtension(std::string name, const std::string& upperExtension) {
    // The extension is appended and does not replace another: with ".PNG", "mark.png" stays as it
    // is, while "mark.txt" becomes "mark.txt.PNG".
    if (UpperExtension(name) != upperExtension) name += upperExtension;
    return name;
}

// The save dialog's filter for the format the options write.
const char* SaveFilter(TOutputFormat format) {
    // Both PNG kinds leave the switch for the shared return below. There is no default case, so a
    // compiler that checks enumerations can point out a format added without a filter.
    switch (format) {
        case TOutputFormat::ofGif:
            return texts::GifFilter;
        case TOutputFormat::ofPdf:
            return texts::PdfFilter;
        case TOutputFormat::ofSvg:
            return texts::SvgFilter;
        case TOutputFormat::ofPng:
        case TOutputFormat::ofPng8:
            break;
    }
    return texts::PngFilter;
}

// The open dialog's filters: the described kinds (JPEG, BMP, PNG, every
// extension of theirs), then every source the window converts; in any case.
std::string OpenFilter() {
    // Builds two pairs in one string, each a description and its patterns, with '|' between the
    // parts. MakeFileDialog hands such a string to QtNameFilters.
    std::string described, all;
    for (const TSourceFormat* f = SourceFormatsBegin(); f != SourceFormatsEnd(); ++f) {
        if (!f->Window) continue;
        const std::string pattern = '*' + LowerAscii(f->Extension);
        all += (all.empty() ? "" : ";") + pattern;
        if (f->Loader == TSourceLoader::slJpeg || f->Loader == TSourceLoader::slBmp ||
            f->Loader == TSourceLoader::slPng)
            described += (described.empty() ? "" : ";") + pattern;
    }
    // The patterns stay joined by ';' for the filter itself, and a copy with commas is put in the
    // readable description: "*.jpg;*.bmp" is shown as "(*.jpg,*.bmp)".
    std::string shown = all;
    std::replace(shown.begin(), shown.end(), ';', ',');
    return std::string(texts::OpenFilterDescription) + '|' + described + '|' +
           texts::AllSourcesFilter + " (" + shown + ")|" + all;
}

// Returns when the user has closed the box. exec runs an event loop of its own, so timers and
// results posted by the workers still arrive meanwhile; their handlers look at handlerDepth_ for
// this reason.
void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                 const QString& details = {}) {
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    // Error texts carry file names, which may look like markup.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(details);
    box.exec();
}

// An error met reading a source: the reader's own text, and the file.
class ESourceReadError : public Exception {
public:
    ESourceReadError(std::string message, std::string fileName)
        : Exception(std::move(message)), FileName(std::move(fileName)) {}
    // In the file system's encoding; FileLine decodes it for display.
    std::string FileName;
};

// Runs a step of reading the file; what it raises is raised again with the
// file's name.
template <class F>
auto Reading(const std::string& fileName, F&& step) {
    // Passes on what the step returns. Of an exception just the text is kept: its type becomes
    // ESourceReadError, so code further out can no longer tell a missing file from a damaged one
    // by type. What derives from neither Exception nor std::exception goes through unchanged.
    try {
        return step();
    } catch (const Exception& e) {
        throw ESourceReadError(e.Message, fileName);
    } catch (const std::exception& e) {
        throw ESourceReadError(e.what(), fileName);
    }
}

// The line naming the file under a reader's text, unless the text names it already.
QString FileLine(const std::string& message, const std::string& fileName) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(fileName));
    const QString text = QString::fromStdString(message);
    // The full path or the bare file name is enough: for /tmp/a.bmp, a text that already contains
    // "a.bmp" gets no second line.
    if (text.contains(path) || text.contains(QFileInfo(path).fileName())) return {};
    return Text(texts::ReadFileLine).arg(path);
}

// Dialogs are made for each use and go with it: a hidden dialog would keep
// watching its folder, and its name completion could stay up over the window.
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, QFileDialog::AcceptMode mode,
                                            const char* filter) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setWindowTitle(Text(texts::FileDialogTitle));
    dialog->setNameFilters(QtNameFilters(filter));
    // A folder typed into the name field and Enter: the dialog goes there,
    // and the completion list of the typed name goes with it.
    if (auto* model = dialog->findChild<QFileSystemModel*>()) {
        QFileDialog* const shown = dialog.get();
        // The dialog is also the context object, so the connection ends with it. The call is
        // queued, so that the lists are hidden after the dialog has finished its own handling of
        // the new folder.
        QObject::connect(
            model, &QFileSystemModel::rootPathChanged, shown,
            [shown] {
                for (QCompleter* completer : shown->findChildren<QCompleter*>()) {
                    if (completer->popup() != nullptr) completer->popup()->hide();
                }
            },
            Qt::QueuedConnection);
    }
    return dialog;
}

// The chosen file of an accepted dialog; empty when cancelled.
QString RunFileDialog(QFileDialog& dialog) {
    // An accepted dialog with no file selected counts as cancelled, so callers need to test just
    // for an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

// The order of the steps matters. The tab order and the connections need the controls to exist,
// and Recall comes after BuildActions because it ticks the GIF box and relies on the connected
// handler to copy the tick into document_.Settings. Sliders and print colour follow later, at the
// first show.
TPngForm::TPngForm(TSPForm* spForm, TRPForm* rpForm)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      spForm_(spForm),
      rpForm_(rpForm),
      memory_(OpenWindowSettings()) {
    CreateControls();
    SetTabOrder();
    BuildActions();
    ReportErrors([this] { Prepare(); });
    Recall();
}

TPngForm::~TPngForm() {
    // Before the window goes: the workers' news is posted to it.
    worker_.reset();
    resultWorker_.reset();
}

// Puts the controls in their places from MainWindowLayout. The Build steps then fetch them by the
// names used there and keep the pointers in members, so a name changed in the layout has to be
// changed in these steps too.
void TPngForm::CreateControls() {
    setObjectName("PngForm");
    setWindowTitle(Text(texts::Title));
    setFont(UiFont());
    setFixedSize(MainWindowSize);
    // The place for a first run. Recall moves the window to the remembered one if that is on a
    // screen.
    move(239, 165);

    const TLaidOutControls controls(this, MainWindowLayout);
    BuildTitleStrip(controls);
    BuildPreviews(controls);
    BuildSliders(controls);
    BuildButtons(controls);
    BuildMenus();
}

void TPngForm::BuildTitleStrip(const TLaidOutControls& controls) {
    titleStrip_ = controls.Get<TPanel>("Panel1");
    icon_ = controls.Get<QLabel>("FormIcon");
    icon_->setPixmap(FormIconPixmap(devicePixelRatioF()));
    titleLabel_ = controls.Get<QLabel>("Label1");
    minimizeButton_ = controls.Get<TSpeedButton>("btMinimize");
    closeButton_ = controls.Get<TSpeedButton>("btClose");
    // Out of the Tab order: the strip's own buttons come last, after the sliders and commands.
    optionsButton_ = controls.Get<TSpeedButton>("btOptions");
    optionsButton_->setFocusPolicy(Qt::NoFocus);
    optionsButton_->setToolTip(Text(texts::OptionsTitle) + " (Ctrl+P)");
    sourceInfo_ = controls.Get<QLabel>("SourceInfo");
    pageBox_ = controls.Get<QSpinBox>("PageBox");
    pageBox_->setFocusPolicy(Qt::ClickFocus);
    // valueChanged then comes when a typed number is finished and not at each digit. ChoosePage
    // loads a page at each change, so typing 12 would otherwise load page 1 on the way.
    pageBox_->setKeyboardTracking(false);
    pageBox_->setToolTip(Text(texts::PageChooserTip));
    // ShowPageChooser brings it up for a source of more than one page.
    pageBox_->hide();
    leftFrame_ = controls.Get<TPanel>("Panel3");
    rightFrame_ = controls.Get<TPanel>("Panel4");
    bottomFrame_ = controls.Get<TPanel>("Panel2");
}

void TPngForm::BuildPreviews(const TLaidOutControls& controls) {
    sourceHeading_ = controls.Get<QLabel>("Label2");
    busyLabel_ = controls.Get<QLabel>("Label9");
    QFont underlined = busyLabel_->font();
    underlined.setUnderline(true);
    busyLabel_->setFont(underlined);
    busyLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    resultHeading_ = controls.Get<QLabel>("Label3");
    sourceFrame_ = controls.Get<TPanel>("Panel6");
    sourcePreview_ = controls.Get<TImageControl>("Image1");
    sourceMenuArea_ = controls.Get<TImageControl>("Image3");
    resultFrame_ = controls.Get<TPanel>("Panel7");
    resultPreview_ = controls.Get<TImageControl>("Image2");
    // Reached with Tab, so that the menu key opens their menus.
    for (TImageControl* area : {sourceMenuArea_, resultPreview_}) {
        // With this policy the widget emits customContextMenuRequested, for the mouse and for the
        // menu key alike; BuildActions connects that to PopupPreviewMenu.
        area->setContextMenuPolicy(Qt::CustomContextMenu);
        area->setFocusPolicy(Qt::TabFocus);
    }
}

void TPngForm::BuildSliders(const TLaidOutControls& controls) {
    // A row holds pointers to the two members it fills, the layout names of the slider and its
    // label, and the slider's upper limit and step. The loop below sets up the controls from this
    // table alone, so a range is changed here: the hue sliders run from 0 to 360 with an increment
    // of 10.
    const struct {
        TJvxSlider* TPngForm::*Slider;
        const char* Name;
        QLabel* TPngForm::*Label;
        const char* LabelName;
        int MaxValue, Increment;
        bool HueScale;
    } rows[] = {
        {&TPngForm::hueLoSlider_, "JvxSlider1", &TPngForm::hueLoLabel_, "Label4", 360, 10, true},
        {&TPngForm::hueHiSlider_, "JvxSlider2", &TPngForm::hueHiLabel_, "Label5", 360, 10, true},
        {&TPngForm::rgbLevelSlider_, "JvxSlider3", &TPngForm::rgbLevelLabel_, "Label6", 255, 10,
         false},
        {&TPngForm::brightnessSlider_, "JvxSlider4", &TPngForm::brightnessLabel_, "Label7", 100, 5,
         false},
    };
    for (const auto& row : rows) {
        TJvxSlider* const slider = controls.Get<TJvxSlider>(row.Name);
        slider->SetRange(0, row.MaxValue);
        slider->SetIncrement(row.Increment);
        slider->SetHueScale(row.HueScale);
        this->*row.Slider = slider;
        this->*row.Label = controls.Get<QLabel>(row.LabelName);
    }
    hint_ = controls.Get<QLabel>("HintLabel");
    printColourHeading_ = controls.Get<QLabel>("Label8");
    swatch_ = controls.Get<TPanel>("Panel8");
    printColourCell_ = controls.Get<TPanel>("Panel5");
    printColourCell_->hide();
}

void TPngForm::BuildButtons(const TLaidOutControls& controls) {
    openButton_ = controls.Get<TJvNavPanelButtonEx>("Button1");
    openButton_->BorderColor = clRed;
    convertButton_ = controls.Get<TJvNavPanelButtonEx>("JvNavPanelButtonEx1");
    chooseColourButton_ = controls.Get<TJvNavPanelButtonEx>("JvNavPanelButtonEx5");
    clearColourButton_ = controls.Get<TJvNavPanelButtonEx>("JvNavPanelButtonEx6");
    gifBox_ = controls.Get<QCheckBox>("JvCheckBox1");
    ClickOnEnter(gifBox_);
    saveButton_ = controls.Get<TJvNavPanelButtonEx>("JvNavPanelButtonEx2");
}

// The menus start with the own-window item alone. The other actions are made here with the window
// as their parent, and PopupPreviewMenu adds them when there is a picture.
void TPngForm::BuildMenus() {
    sourceMenu_ = new QMenu(this);
    sourceWindowItem_ = sourceMenu_->addAction(Text(texts::OwnWindowItem));
    sourceWindowItem_->setObjectName("N1");
    resultMenu_ = new QMenu(this);
    resultWindowItem_ = resultMenu_->addAction(Text(texts::OwnWindowItem));
    resultWindowItem_->setObjectName("N2");
    // One setting, but an action for each of the two menus; PopupPreviewMenu gives both the same
    // tick from PreviewMode before a menu opens.
    const auto makeFit = [this] {
        auto* action = new QAction(Text(texts::FitItem), this);
        action->setCheckable(true);
        return action;
    };
    sourceFitItem_ = makeFit();
    resultFitItem_ = makeFit();
    copyItem_ = new QAction(Text(texts::CopyItem), this);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    // The backdrop goes straight to the preview and the settings store. It is not part of
    // document_.Settings, so Undo and the reset leave it alone, and no conversion is needed.
    backdropItems_ = MakeBackdropItems(this, [this](TBackdrop backdrop) {
        resultPreview_->SetBackdrop(backdrop);
        if (memory_) RememberBackdrop(*memory_, memory::PreviewBackdrop, backdrop);
    });
    // Between separators, before Copy: Copy stays the menu's last item.
    auto* after = new QAction(this);
    after->setSeparator(true);
    backdropItems_.prepend(separator);
    backdropItems_.append(after);
}

void TPngForm::SetTabOrder() {
    QWidget* const order[] = {sourceMenuArea_,     resultPreview_,     hueLoSlider_, hueHiSlider_,
                              rgbLevelSlider_,     brightnessSlider_,  openButton_,  convertButton_,
                              chooseColourButton_, clearColourButton_, gifBox_,      saveButton_,
                              minimizeButton_,     closeButton_};
    // setTabOrder joins two widgets at a time, so the chain is made by linking a control to the
    // one before it. The order of the array is the order of the Tab key.
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // The window starts with the focus on the first slider (hue from).
    hueLoSlider_->setFocus();
}

// Runs a handler and shows what it raises in a message box, so that these errors do not travel
// into Qt's event loop. handlerDepth_ counts running handlers, nested ones included, and is still
// raised while the box is open; ScreenResultReady, ResultWindowReady, KeyBurstEnded and
// ConvertDropped put off their work until it is zero. ESourceReadError has to be caught before its
// base class Exception, or the line naming the file would be lost.
template <class F>
void TPngForm::ReportErrors(F&& handler) {
    struct TDepth {
        int& Depth;
        explicit TDepth(int& depth) : Depth(depth) { ++Depth; }
        ~TDepth() { --Depth; }
    } depth(handlerDepth_);
    try {
        handler();
    } catch (const ESourceReadError& e) {
        // The reader's text as it is, and the file it read below it.
        ShowMessage(this, QMessageBox::Critical, QString::fromStdString(e.Message),
                    FileLine(e.Message, e.FileName));
    } catch (const Exception& e) {
        ShowMessage(this, QMessageBox::Critical, QString::fromStdString(e.Message));
    } catch (const std::exception& e) {
        ShowMessage(this, QMessageBox::Critical, QString::fromStdString(e.what()));
    }
}

void TPngForm::BuildActions() {
    // Connects a signal to a member function without arguments and runs it inside ReportErrors.
    // What the signal carries, such as the checked state of clicked, is dropped. The window is the
    // context object, so the connection ends with it.
    const auto bind = [this](auto* sender, auto signal, void (TPngForm::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { ReportErrors([&] { (this->*handler)(); }); });
    };
    bind(openButton_, &QAbstractButton::clicked, &TPngForm::OpenWithDialog);
    bind(convertButton_, &QAbstractButton::clicked, &TPngForm::ConvertForPreviews);
    bind(chooseColourButton_, &QAbstractButton::clicked, &TPngForm::ChoosePrintColor);
    bind(clearColourButton_, &QAbstractButton::clicked, &TPngForm::ClearPrintColor);
    bind(saveButton_, &QAbstractButton::clicked, &TPngForm::SaveWithDialog);
    // A slider's move (Change) and the end of a drag or key step (Changed)
    // convert alike.
    const struct {
        TJvxSlider* Slider;
        QLabel* Label;
        const char* Prefix;
        const char* MemoryKey;
    } sliders[] = {
        {hueLoSlider_, hueLoLabel_, texts::HueLoPrefix, memory::HueLo},
        {hueHiSlider_, hueHiLabel_, texts::HueHiPrefix, memory::HueHi},
        {rgbLevelSlider_, rgbLevelLabel_, texts::RGBLevelPrefix, memory::RGBLevel},
        {brightnessSlider_, brightnessLabel_, texts::BrightnessPrefix, memory::Brightness}};
    // The index is also the slider's place in Settings.Sliders. ShowHint reads places 0 and 1 as
    // the two hue limits, and ApplyState lists the sliders in the same order, so the orders have
    // to be changed together.
    for (size_t i = 0; i < std::size(sliders); ++i) {
        const auto& row = sliders[i];
        // The row is captured by value: the table is a local of this function and is gone when the
        // slider moves.
        const auto moved = [this, row, i] {
            ReportErrors([&] {
                // Stored before SliderChange is called, since the hint and the conversion in there
                // read document_.Settings and not the slider.
                document_.Settings.Sliders[i] = row.Slider->Value();
                SliderChange(row.Slider, row.Label, row.Prefix, row.MemoryKey);
            });
        };
        connect(row.Slider, &TJvxSlider::Change, this, moved);
        connect(row.Slider, &TJvxSlider::Changed, this, moved);
    }
    bind(closeButton_, &QAbstractButton::clicked, &TPngForm::Quit);
    bind(minimizeButton_, &QAbstractButton::clicked, &TPngForm::MinimizeWithPreviews);
    bind(sourceWindowItem_, &QAction::triggered, &TPngForm::ShowSourceWindow);
    bind(resultWindowItem_, &QAction::triggered, &TPngForm::ShowResultWindow);

    // The keys work in the preview windows too, not while a dialog is up.
    const auto shortcut = [&](QKeySequence keys, void (TPngForm::*handler)()) {
        auto* key = new QShortcut(keys, this);
        key->setContext(Qt::ApplicationShortcut);
        bind(key, &QShortcut::activated, handler);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), &TPngForm::OpenWithDialog);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &TPngForm::SaveWithDialog);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_C), &TPngForm::CopyResult);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &TPngForm::Quit);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_P), &TPngForm::ShowOptions);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_V), &TPngForm::PasteSource);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &TPngForm::ScanSource);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), &TPngForm::NextPage);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), &TPngForm::PreviousPage);
    // The box counts pages from 1 and the document from 0.
    connect(pageBox_, &QSpinBox::valueChanged, this,
            [this](int value) { ReportErrors([&] { ChoosePage(value - 1); }); });
    bind(optionsButton_, &QAbstractButton::clicked, &TPngForm::ShowOptions);

    // Started again by each key step in KeyStepConversion, so it runs out when no further step has
    // come for KeyBurstGap.
    keyBurst_.setSingleShot(true);
    keyBurst_.setInterval(KeyBurstGap);
    connect(&keyBurst_, &QTimer::timeout, this, &TPngForm::KeyBurstEnded);

    connect(sourceMenuArea_, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        PopupPreviewMenu(sourceMenu_, {sourceFitItem_}, sourceMenuArea_, pos);
    });
    connect(resultPreview_, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        // Set at each opening, because Recall can change the backdrop without going through the
        // menu items.
        CheckBackdropItem(backdropItems_, resultPreview_->Backdrop());
        PopupPreviewMenu(
            resultMenu_,
            QList<QAction*>{resultFitItem_} + backdropItems_ + QList<QAction*>{copyItem_},
            resultPreview_, pos);
    });
    bind(copyItem_, &QAction::triggered, &TPngForm::CopyResult);
    bind(sourceFitItem_, &QAction::triggered, &TPngForm::TogglePreviewFit);
    bind(resultFitItem_, &QAction::triggered, &TPngForm::TogglePreviewFit);
    bind(sourceMenuArea_, &TImageControl::DoubleClicked, &TPngForm::TogglePreviewFit);
    bind(resultPreview_, &TImageControl::DoubleClicked, &TPngForm::TogglePreviewFit);
    // toggled also comes when code changes the box, as Recall, ResetToDefaults and ApplyState do.
    // StateChanged records nothing in these cases: the history is still empty, or restoring_ is
    // set.
    connect(gifBox_, &QCheckBox::toggled, this, [this](bool ticked) {
        document_.Settings.Gif = ticked;
        Remember(memory::Gif, ticked);
        StateChanged(true);
    });
    // Slider moves come in runs (a drag, held keys): one undo step for a run.
    undoTimer_.setSingleShot(true);
    undoTimer_.setInterval(UndoGap);
    connect(&undoTimer_, &QTimer::timeout, this, [this] { CommitState(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &TPngForm::Undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TPngForm::Redo);

    // The title strip, its icon and its title move the window.
    for (QWidget* handle : {static_cast<QWidget*>(titleStrip_), static_cast<QWidget*>(titleLabel_),
                            static_cast<QWidget*>(icon_)}) {
        OnMouseDown(handle, [this, handle](QMouseEvent* event) {
            ReportErrors([&] { DragWindow(this, handle, event); });
        });
    }

    if (rpForm_ != nullptr) {
        // The result window reaches the document through these three callbacks. The rectangle
        // arrives in pixels of the result shown there, and SelectInResult turns it into one of the
        // source.
        rpForm_->SelectionMade = [this](QRect picture) {
            ReportErrors([&] { SelectInResult(picture); });
        };
        rpForm_->HasSelection = [this] { return document_.Settings.Selection.has_value(); };
        rpForm_->ClearSelection = [this] { ReportErrors([this] { SetSelection(std::nullopt); }); };
    }
}

void TPngForm::SelectInResult(QRect picture) {
    // ShownSize is empty when the result window has no result, such as after a failed conversion;
    // there would be no scale to map with, and the divisions below would be by zero.
    if (!document_.Source.Image || document_.Result.ShownSize.isEmpty()) return;
    // Through the part of the source the result window shows, at its scale.
    const TRect area = document_.Result.Area.Width() > 0
                           ? document_.Result.Area
                           : Rect(0, 0, document_.Source.Image->Bitmap.Width(),
                                  document_.Source.Image->Bitmap.Height());
    // Right and bottom edges are rounded up here, left and top edges are rounded down below, so
    // that source pixels partly covered are included. With an area 1000 wide shown 300 wide,
    // picture pixels 10 to 19 give left 10 * 1000 / 300 = 33 and right (20 * 1000 + 299) / 300 =
    // 67.
    const auto across = [&](int x) {
        return area.Left +
               int((int64_t(x) * area.Width() + document_.Result.ShownSize.width() - 1) /
                   document_.Result.ShownSize.width());
    };
    const auto down = [&](int y) {
        return area.Top +
               int((int64_t(y) * area.Height() + document_.Result.ShownSize.height() - 1) /
                   document_.Result.ShownSize.height());
    };
    // QRect's right and bottom are the last pixels inside, while TRect's are the first ones
    // outside, hence the + 1. The products are taken in 64 bits, since a coordinate times a large
    // scan's width can pass the range of int.
    const TRect chosen{area.Left + int(int64_t(picture.left()) * area.Width() /
                                       document_.Result.ShownSize.width()),
                       area.Top + int(int64_t(picture.top()) * area.Height() /
                                      document_.Result.ShownSize.height()),
                       across(picture.right() + 1), down(picture.bottom() + 1)};
    if (chosen.Width() <= 0 || chosen.Height() <= 0) return;
    SetSelection(chosen);
}

void TPngForm::SetSelection(std::optional<TRect> selection) {
    // An equal selection, or clearing when there is none, is no change: no undo step and no
    // conversion.
    if (selection == document_.Settings.Selection) return;
    document_.Settings.Selection = selection;
    StateChanged(true);
    if (!document_.Source.FileName.empty()) ConvertForPreviews();
}

void TPngForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The defaults are set once: coming back from a preview window keeps the
    // user's settings, which the result on show was made with.
    if (!activated_) {
        activated_ = true;
        ReportErrors([this] { ShowStartValues(); });
    }
}

void TPngForm::closeEvent(QCloseEvent* event) {
    // What fails during the shutdown is reported, and the close is accepted all the same.
    ReportErrors([this] { Shutdown(); });
    event->accept();
}

void TPngForm::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts a drag that carries URLs of whatever kind; DropFiles sorts out later which are local
    // files it can convert.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TPngForm::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Accepted before the files are handled, so the answer to the drop does not depend on whether
    // they load.
    event->acceptProposedAction();
    ReportErrors([&] { DropFiles(urls); });
}

void TPngForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moves made while the window is hidden, such as those of the constructor, are not the user's
    // and are not stored.
    if (isVisible()) Remember(memory::MainWindowPos, pos());
}

void TPngForm::Remember(const char* key, const QVariant& value) {
    // memory_ may be null; then nothing is kept and the window works with its defaults.
    if (memory_) memory_->setValue(key, value);
}

void TPngForm::Recall() {
    if (!memory_) return;
    const QPoint at = memory_->value(memory::MainWindowPos, pos()).toPoint();
    // Only where the title strip is on a screen (screens come and go).
    if (QGuiApplication::screenAt(at + QPoint(40, 10)) != nullptr) move(at);
    gifBox_->setChecked(memory_->value(memory::Gif, false).toBool());
    lastColor_ = memory_->value(memory::DialogColor, lastColor_).value<QColor>();
    // Values the settings cannot read (any more) are dropped.
    memory_->beginGroup(memory::OptionsGroup);
    for (const TOptionRow& row : OptionRows) {
        const std::string value = memory_->value(row.Key).toString().toStdString();
        if (value.empty()) continue;
        try {
            // Called for its check alone. It raises for a value it cannot use, and that skips the
            // next line, which keeps the value. One bad entry therefore costs just its own row.
            OptionsOf({{row.Key, value}});
            document_.Settings.Values.emplace_back(row.Key, value);
        } catch (const ESettingsError&) {
        }
    }
    // Ended before the reads below, whose keys lie outside the group.
    memory_->endGroup();
    ShowGifBoxState();
    if (const auto backdrop = RecalledBackdrop(*memory_, memory::PreviewBackdrop)) {
        resultPreview_->SetBackdrop(*backdrop);
    }
    const QString mode = memory_->value(memory::PreviewMode).toString();
    // A missing or different text leaves previewChoice_ unset, and PreviewMode then decides by the
    // size of the picture.
    if (mode == "fitted") previewChoice_ = TPreviewMode::pmFitted;
    if (mode == "natural") previewChoice_ = TPreviewMode::pmNatural;
}

void TPngForm::PopupPreviewMenu(QMenu* menu, const QList<QAction*>& withPicture, QWidget* area,
                                QPoint at) {
    // Without a picture the menu is the one item it always was.
    for (QAction* action : withPicture) menu->removeAction(action);
    // The extra actions were taken out above and are added again here, so a menu has them once, in
    // the same order, however often it opens, and loses them when there is no picture.
    if (sourcePreview_->Picture().Graphic() != nullptr) {
        sourceFitItem_->setChecked(PreviewMode() == TPreviewMode::pmFitted);
        resultFitItem_->setChecked(PreviewMode() == TPreviewMode::pmFitted);
        menu->addActions(withPicture);
    }
    menu->popup(area->mapToGlobal(at));
}

void TPngForm::CopyResult() {
    // A failed preview is let through although it shows nothing: the conversion runs again below,
    // and this time its error reaches a message box.
    if ((resultPreview_->Picture().Graphic() == nullptr && !PreviewFailed()) ||
        !document_.Source.Image)
        return;
    TConversionOptions options = WindowOptions();
    const std::shared_ptr<const TWorkingImage> source = document_.Source.Image;
    // The copy carries the source's density, so that a document places the
    // mark at its size on paper (Save writes it only with KeepDPI).
    if (!options.WritesDensity() && source->DpiX > 0 && source->DpiY > 0) options.KeepDpi = true;
    std::unique_ptr<QMimeData> mime;
    // QMimeData is a QObject and belongs to the thread that made it, which is the one RunBusy runs
    // the step in. It has to pass to the window's thread before the clipboard gets it, and
    // moveToThread must be called in the thread that still owns the object, so it is the last
    // thing the step does.
    QThread* const gui = thread();
    RunBusy([&] {
        mime = ResultMimeData(*WholeResult(*source, options), options);
        mime->moveToThread(gui);
    });
    // The clipboard takes ownership, hence the release.
    QGuiApplication::clipboard()->setMimeData(mime.release());
}

void TPngForm::ShowOptions() {
    // The panel is made at the first use and then kept. Later calls just show it and bring it to
    // the front, with its place and values as they are.
    if (!optionsForm_) {
        optionsForm_ = std::make_unique<TOptionsForm>();
        optionsForm_->SetValues(document_.Settings.Values);
        connect(optionsForm_.get(), &TOptionsForm::Changed, this,
                [this] { ReportErrors([this] { OptionsChanged(); }); });
        connect(optionsForm_.get(), &TOptionsForm::SavePreset, this,
                [this] { ReportErrors([this] { SaveBatchPreset(); }); });
        connect(optionsForm_.get(), &TOptionsForm::Reset, this,
                [this] { ReportErrors([this] { ResetToDefaults(); }); });
        connect(optionsForm_.get(), &TOptionsForm::Moved, this,
                [this](QPoint at) { Remember(memory::OptionsWindowPos, at); });
        // Beside the main window, or where it was last.
        QPoint at = pos() + QPoint(width() + 8, 0);
        if (memory_) at = memory_->value(memory::OptionsWindowPos, at).toPoint();
        // Tests a point 40 to the right and 10 down from the corner, as Recall does for the main
        // window. If that is on no screen, such as after a monitor was removed, the primary screen
        // is used.
        const QScreen* screen = QGuiApplication::screenAt(at + QPoint(40, 10));
        if (screen == nullptr) screen = QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect area = screen->availableGeometry();
            // Keeps the whole panel inside the screen. QRect's right is the last pixel, so + 1
            // gives the edge: for an area of 1920 from 0 and a panel 300 wide, x is at most 1919 +
            // 1 - 300 = 1620.
            at.setX(std::clamp(at.x(), area.left(), area.right() + 1 - optionsForm_->width()));
            at.setY(std::clamp(at.y(), area.top(), area.bottom() + 1 - optionsForm_->height()));
        }
        optionsForm_->move(at);
    }
    optionsForm_->show();
    optionsForm_->raise();
    optionsForm_->activateWindow();
}

// Takes the panel's values together or not at all. When OptionsOf refuses them, the panel shows
// the reason and the document keeps the last usable values, so previews, Save and Undo go on with
// those.
void TPngForm::OptionsChanged() {
    TSettingValues given;
    for (const auto& [key, value] : optionsForm_->Values()) {
        if (!value.empty()) given.emplace_back(key, value);
    }
    try {
        OptionsOf(given);
    } catch (const ESettingsError& e) {
        optionsForm_->SetError(QString::fromStdString(e.Message));
        return;
    }
    optionsForm_->SetError({});
    // A note about a preset written earlier would no longer fit the values now in the panel.
    optionsForm_->SetNote({});
    document_.Settings.Values = std::move(given);
    ShowGifBoxState();
    StateChanged(true);
    RememberOptionValues();
    if (!document_.Source.FileName.empty()) ConvertForPreviews();
}

void TPngForm::SaveBatchPreset() {
    const std::string file = UserSettingsFileName();
    // An empty name means there is no place for the file. Raised here, this reaches the user as a
    // message and no write is tried.
    if (file.empty()) throw EFCreateError(Text(texts::NoHomeFolder).toStdString());
    WriteSettingsSection(file, PresetValues(WindowOptions(), document_.Settings.Values));
    if (optionsForm_)
        optionsForm_->SetNote(Text(texts::PresetWritten) + QString::fromStdString(file));
}

void TPngForm::ResetToDefaults() {
    // One undo step for all of it.
    CommitState();
    // While restoring_ is set, StateChanged ignores the reports of the controls changed below. The
    // destructor clears the flag and then commits what has changed as one step, also when
    // something in between raises.
    struct TOneStep {
        TPngForm* Form;
        explicit TOneStep(TPngForm* form) : Form(form) { Form->restoring_ = true; }
        ~TOneStep() {
            Form->restoring_ = false;
            Form->CommitState();
        }
    } oneStep(this);
    const PixelRules& defaults = DefaultOptions().Rules;
    document_.Settings.Values.clear();
    if (memory_) memory_->remove(memory::OptionsGroup);
    if (optionsForm_) {
        optionsForm_->SetValues({});
        optionsForm_->SetError({});
        optionsForm_->SetNote({});
    }
    ShowGifBoxState();
    gifBox_->setChecked(false);
    hueLoSlider_->SetValue(defaults.HueLo);
    hueHiSlider_->SetValue(defaults.HueHi);
    rgbLevelSlider_->SetValue(defaults.RGBLevel);
    brightnessSlider_->SetValue(defaults.Brightness);
    // Comes last because it converts for the previews, and the other values are already reset by
    // then.
    ClearPrintColor();
}

void TPngForm::TogglePreviewFit() {
    if (sourcePreview_->Picture().Graphic() == nullptr) return;
    // The mode on show may have been picked by PreviewMode from the picture's size. The toggle
    // turns it into an explicit choice, which then holds for later pictures of whatever size, and
    // for the next start.
    previewChoice_ =
        PreviewMode() == TPreviewMode::pmFitted ? TPreviewMode::pmNatural : TPreviewMode::pmFitted;
    Remember(memory::PreviewMode, previewChoice_ == TPreviewMode::pmFitted ? "fitted" : "natural");
    UpdatePreviews();
    // Fitted and natural previews convert different copies of the source, so the result has to be
    // made again and cannot just be scaled.
    ConvertForPreviews();
}

void TPngForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(WindowColor));
}

void TPngForm::Prepare() {
    document_.Source.FileName.clear();
    document_.Source.Image.reset();
    // The callback is the worker's news that a result is ready. The queued call moves it to the
    // window's thread, since widgets may be touched there alone.
    worker_ = std::make_unique<TScreenWorker>([this] {
        QMetaObject::invokeMethod(
            this, [this] { ScreenResultReady(); }, Qt::QueuedConnection);
    });
    resultWorker_ = std::make_unique<TScreenWorker>([this] {
        QMetaObject::invokeMethod(
            this, [this] { ResultWindowReady(); }, Qt::QueuedConnection);
    });
    setAcceptDrops(true);
}

void TPngForm::ShowStartValues() {
    // The values of the last run, when there was one.
    const auto recalled = [this](const char* key, int value) {
        return memory_ ? memory_->value(key, value).toInt() : value;
    };
    const PixelRules& defaults = DefaultOptions().Rules;
    hueLoSlider_->SetValue(recalled(memory::HueLo, defaults.HueLo));
    hueHiSlider_->SetValue(recalled(memory::HueHi, defaults.HueHi));
    rgbLevelSlider_->SetValue(recalled(memory::RGBLevel, defaults.RGBLevel));
    brightnessSlider_->SetValue(recalled(memory::Brightness, defaults.Brightness));
    swatch_->SetColor(WindowColor);
    swatch_->SetCaption(Text(texts::NoColour));
    printColourCell_->SetCaption(Text(texts::NoColour));
    document_.Settings.Cleared = true;
    busyLabel_->hide();
    // SetPrintColor removes the key for white and ClearPrintColor removes it too, so a stored
    // colour is one that recolours. Without the key the cleared state set above stands.
    if (memory_ && memory_->contains(memory::PrintColor)) {
        SetPrintColor(memory_->value(memory::PrintColor).toInt());
    }
    // Undo goes back as far as the window's start.
    history_ = {document_.Settings};
    // With the first state in place recording begins: until here StateChanged and CommitState
    // return early because the history is empty.
    historyAt_ = 0;
}

void TPngForm::RememberOptionValues() {
    if (!memory_) return;
    memory_->beginGroup(memory::OptionsGroup);
    // In QSettings an empty key stands for the whole current group. Clearing it first keeps
    // options no longer given from coming back at the next start.
    memory_->remove({});
    for (const auto& [key, value] : document_.Settings.Values) {
        memory_->setValue(QString::fromStdString(key), QString::fromStdString(value));
    }
    memory_->endGroup();
}

// Records nothing while a state is being restored, nor before ShowStartValues has stored the first
// one. With now the change becomes its own undo step; without it the timer starts afresh at each
// call, and the step is taken when the calls pause.
void TPngForm::StateChanged(bool now) {
    if (restoring_ || history_.empty()) return;
    if (now) {
        CommitState();
    } else {
        undoTimer_.start();
    }
}

void TPngForm::CommitState() {
    // A run of slider moves still waiting for the timer is part of the state taken here, so the
    // timer is no longer needed.
    undoTimer_.stop();
    if (history_.empty()) return;
    TWindowSettings state = document_.Settings;
    // Nothing differs from the current state: no empty step, and the states ahead of it stay for
    // Redo.
    if (state == history_[historyAt_]) return;
    // A new change after Undo drops the states ahead of the current one. With 5 states and
    // historyAt_ at 2, the list is cut to 3, the new state becomes the fourth, and historyAt_ is
    // 3.
    history_.resize(historyAt_ + 1);
    history_.push_back(std::move(state));
    historyAt_ = history_.size() - 1;
}

void TPngForm::Undo() {
    // Moves not yet recorded become a step first, so that Undo goes back to the state just before
    // them and Redo can bring them back.
    CommitState();
    if (historyAt_ == 0) return;
    ApplyState(history_[--historyAt_]);
}

void TPngForm::Redo() {
    // If there is an unrecorded change, this makes it the newest state and drops those ahead, so
    // there is nothing left to redo.
    CommitState();
    if (historyAt_ + 1 >= history_.size()) return;
    ApplyState(history_[++historyAt_]);
}

void TPngForm::ApplyState(const TWindowSettings& state) {
    // The controls set below report their changes as if the user had made them. The flag keeps
    // StateChanged from recording these, and so also keeps history_ from changing while state
    // still refers to an element of it.
    struct TRestoring {
        bool& Flag;
        explicit TRestoring(bool& flag) : Flag(flag) { Flag = true; }
        ~TRestoring() { Flag = false; }
    } restoring(restoring_);
    document_.Settings.Values = state.Values;
    document_.Settings.Selection = state.Selection;
    RememberOptionValues();
    if (optionsForm_) {
        // Keeps the panel from reaching OptionsChanged, which would store values and convert while
        // the state is half applied.
        const QSignalBlocker quiet(optionsForm_.get());
        optionsForm_->SetValues(document_.Settings.Values);
        optionsForm_->SetError({});
    }
    ShowGifBoxState();
    gifBox_->setChecked(state.Gif);
    TJvxSlider* const sliders[] = {hueLoSlider_, hueHiSlider_, rgbLevelSlider_, brightnessSlider_};
    for (size_t i = 0; i < std::size(sliders); ++i) sliders[i]->SetValue(state.Sliders[i]);
    // Done last because both branches convert for the previews, and the other values must be in
    // place by then. Cleared tells "no colour chosen" from a white that was chosen.
    if (state.Cleared) {
        ClearPrintColor();
    } else {
        SetPrintColor(state.PrintColor);
    }
}

void TPngForm::Shutdown() {
    keyBurst_.stop();
    keyConversionDue_ = false;
    // With the workers gone, a call they had already posted finds a null pointer in
    // ScreenResultReady or ResultWindowReady and returns.
    worker_.reset();
    resultWorker_.reset();
    document_.Result.Pending = false;
    document_.Source.Image.reset();
    // Ends the program also while a preview window is open.
    QCoreApplication::quit();
}

void TPngForm::LoadWorkImage(const std::string& fileName, const TConversionOptions& options,
                             int page) {
    // Taken before the file is read. If the file is written to during the load, the older stamp no
    // longer matches and EnsureSourceCurrent loads it again; a stamp taken afterwards would hide
    // the change.
    const std::optional<TFileStamp> stamp = TFileStamp::Of(fileName);
    auto image = std::make_shared<TWorkingImage>();
    const int pages = Reading(fileName, [&] {
        const TSourceFormat& format = WindowSourceFormat(fileName);
        // A file changed on disk may have fewer pages now.
        const int count = SourcePageCount(fileName, format);
        // Pages count from 0: asked for page 4 of a file that now has 3, it loads page 2. The
        // lambda works on the function's own parameter, so the clamped number is the one stored
        // below.
        page = std::clamp(page, 0, count - 1);
        // The source preview takes the picture only once the whole load succeeded.
        LoadSourcePage(fileName, format, options, page, *image, sourcePreview_->Picture());
        return count;
    });
    // Reading has returned, so the load succeeded. document_ is changed from here on; a load that
    // raises leaves the previous source, its page and its stamp as they were.
    sourcePreview_->PictureChanged();
    document_.Source.Image = std::move(image);
    document_.Source.Stamp = stamp;
    document_.Source.LoadedWith = options;
    document_.Source.Page = page;
    document_.Source.Pages = pages;
    document_.Source.Scanned.reset();
    // FittedSource and CornerSource hand out the copy they hold, so those of the previous picture
    // have to go before UpdatePreviews asks for one.
    document_.Source.DropCopies();
    UpdatePreviews();
    ReleaseOldPicture();
}

void TPngForm::LoadScanned(const TConversionOptions& options) {
    // The scan stays as it was read and the document gets a copy. A given DPI is written into the
    // copy, so taking that option away later brings the scanner's own density back.
    auto image = std::make_shared<TWorkingImage>();
    image->CopyFrom(*document_.Source.Scanned);
    if (options.Dpi > 0) image->DpiX = image->DpiY = options.Dpi;
    sourcePreview_->Picture().SetBitmap(&image->Bitmap);
    sourcePreview_->PictureChanged();
    document_.Source.Image = std::move(image);
    // There is no file to compare with; for a scan EnsureSourceCurrent goes by the load options
    // instead.
    document_.Source.Stamp.reset();
    document_.Source.LoadedWith = options;
    document_.Source.Page = 0;
    document_.Source.Pages = 1;
    document_.Source.DropCopies();
    UpdatePreviews();
    ReleaseOldPicture();
}

void TPngForm::ScanSource() {
    // The scanner's own resolution: the window's DPI is applied as for files.
    TConversionOptions options = WindowOptions();
    options.Dpi = 0;
    TScanDialog dialog(this, options);
    if (dialog.exec() != QDialog::Accepted || !dialog.Scanned()) return;
    OpenScanned(dialog.Scanned());
}

void TPngForm::OpenScanned(std::shared_ptr<const TWorkingImage> scan) {
    // LoadScanned reads the scan from the document, so the new one is put there first. If that
    // raises, the former scan, or none, is put back and the error goes on to the caller.
    const std::shared_ptr<const TWorkingImage> previous = document_.Source.Scanned;
    document_.Source.Scanned = std::move(scan);
    try {
        LoadScanned(WindowOptions());
    } catch (...) {
        document_.Source.Scanned = previous;
        throw;
    }
    const QString folder = memory_ && memory_->contains(memory::LastFolder)
                               ? memory_->value(memory::LastFolder).toString()
                               : QDir::homePath();
    // Nothing is written under this name here. It marks a source as open for the checks on
    // FileName, and gives the information line and the save dialog something to show.
    document_.Source.FileName =
        FileName(folder + "/scan-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"));
    // Saved as a pasted picture is: in the last folder.
    document_.Source.Pasted = document_.Source.FileName;
    ShowNewPicture();
    ConvertForPreviews();
}

void TPngForm::ReleaseOldPicture() {
    // What was made from the previous source goes with it: the copies hidden
    // preview windows keep, and the source the result window compares with.
    // A shown window keeps its picture (the source's is a copy, as shown).
    for (TPreviewForm* preview :
         {static_cast<TPreviewForm*>(spForm_), static_cast<TPreviewForm*>(rpForm_)}) {
        if (preview != nullptr && !preview->isVisible()) preview->ReleasePicture();
    }
    if (rpForm_ != nullptr && rpForm_->isVisible()) SetResultCompareSource();
    // The allocator keeps freed blocks below its mapping threshold for
    // reuse; a scan's leave many such, which a small source never needs.
    malloc_trim(0);
}

void TPngForm::ShowGifBoxState() {
    // A format given in the panel decides the output: the box would do nothing.
    gifBox_->setEnabled(!OptionsOf(document_.Settings.Values).FormatSetting);
}

// Shows one line, the most urgent first: the error of the last conversion, then the note the
// conversion made, then the first of the three hints that applies. With hue limits of 200 and 100,
// for instance, the empty-range hint shows unless recolouring is off, since that comes before it.
void TPngForm::ShowHint() {
    if (!document_.Result.Error.isEmpty()) {
        const QFontMetrics metrics(hint_->font());
        // Cut to the width of the label; the tooltip keeps the full text.
        hint_->setText(metrics.elidedText(document_.Result.Error, Qt::ElideRight, hint_->width()));
        hint_->setToolTip(document_.Result.Error);
        return;
    }
    hint_->setToolTip({});
    const char* hint = "";
    const TWindowSettings& settings = document_.Settings;
    // White stands for no recolouring, whether it was chosen or left by ClearPrintColor.
    if (settings.PrintColor == clWhite) {
        hint = texts::RecolouringOffHint;
    } else if (settings.Sliders[0] > settings.Sliders[1]) {
        hint = texts::EmptyHueRangeHint;
    } else if (document_.Source.Image && document_.Source.Image->DpiX > 0 &&
               document_.Source.Image->DpiY > 0 &&
               !OptionsOf(document_.Settings.Values).WritesDensity()) {
        hint = texts::DensityNotWrittenHint;
    }
    // What the conversion says of the result comes first.
    hint_->setText(document_.Result.Note.empty() ? Text(hint)
                                                 : QString::fromStdString(document_.Result.Note));
}

void TPngForm::ShowSourceInfo() {
    if (!document_.Source.Image) {
        sourceInfo_->clear();
        return;
    }
    QString details = QString("%1 × %2")
                          .arg(document_.Source.Image->Bitmap.Width())
                          .arg(document_.Source.Image->Bitmap.Height());
    // Rounded for display, so 299.72 shows as 300. A density below one half rounds to 0 and is
    // left out, as one not given.
    const long dpiX = std::lround(document_.Source.Image->DpiX),
               dpiY = std::lround(document_.Source.Image->DpiY);
    if (dpiX > 0 && dpiY > 0) {
        details += dpiX == dpiY ? QString(", %1 dpi").arg(dpiX)
                                : QString(", %1 × %2 dpi").arg(dpiX).arg(dpiY);
    }
    if (!document_.Result.PrintSize.isEmpty()) details += "   → " + document_.Result.PrintSize;
    const QString path = QFile::decodeName(QByteArray::fromStdString(document_.Source.FileName));
    const QFontMetrics metrics(sourceInfo_->font());
    const QString separator = "   ";
    // The room left for the name once the details are measured. The name alone is shortened, in
    // its middle, so that its beginning and its extension stay readable; the tooltip has the full
    // path.
    const int room = sourceInfo_->width() - metrics.horizontalAdvance(separator + details);
    sourceInfo_->setText(metrics.elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle, room) +
                         separator + details);
    sourceInfo_->setToolTip(path);
}

void TPngForm::OpenSource(const QString& path) {
    const std::string fileName = FileName(path);
    // Loaded before the document takes the name: if this raises, the name, the picture on show and
    // the remembered folder still belong together.
    LoadWorkImage(fileName, WindowOptions());
    document_.Source.FileName = fileName;
    ShowNewPicture();
    Remember(memory::LastFolder, QFileInfo(path).absolutePath());
    ConvertForPreviews();
}

void TPngForm::ChoosePage(int page) {
    if (!document_.Source.Image || page == document_.Source.Page || page < 0 ||
        page >= document_.Source.Pages) {
        // The box may hold a number that was not taken; this sets it back to the page loaded.
        ShowPageChooser();
        return;
    }
    // The chooser shows the page loaded, also when this one fails to load.
    struct TShown {
        TPngForm* Form;
        ~TShown() { Form->ShowPageChooser(); }
    } shown{this};
    LoadWorkImage(document_.Source.FileName, WindowOptions(), page);
    ShowNewPicture();
    ConvertForPreviews();
}

void TPngForm::ShowNewPicture() {
    // A selection belongs to the picture it was drawn on.
    if (document_.Settings.Selection) {
        document_.Settings.Selection.reset();
        StateChanged(true);
    }
    ShowPageChooser();
    ShowSourceInfo();
}

void TPngForm::ShowPageChooser() {
    const bool several = document_.Source.Image && document_.Source.Pages > 1;
    // Setting the range or the value would emit valueChanged and call ChoosePage from within the
    // update. The range is set before the value, as QSpinBox forces a value into its current
    // range.
    const QSignalBlocker quiet(pageBox_);
    if (several) {
        pageBox_->setRange(1, document_.Source.Pages);
        pageBox_->setSuffix(QString(" / %1").arg(document_.Source.Pages));
        pageBox_->setValue(document_.Source.Page + 1);
    }
    pageBox_->setVisible(several);
    // The file's details end before the chooser, when it is shown.
    QRect info = MainWindowRow("SourceInfo").Place;
    // QRect's right is the last pixel inside. With the box at x = 500 the text ends at 495, which
    // leaves the 4 pixels 496 to 499 free.
    if (several) info.setRight(pageBox_->x() - 4 - 1);
    sourceInfo_->setGeometry(info);
}

void TPngForm::PasteSource() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr || !mime->hasImage()) return;
    const QImage pasted = qvariant_cast<QImage>(mime->imageData());
    // The clipboard may announce an image that cannot be had as a QImage; then the source stays as
    // it is.
    if (pasted.isNull()) return;
    // Its transparent parts are paper; then 24-bit, as a scan would be.
    QImage flat(pasted.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, pasted);
    }
    // WriteRowBGR takes blue first, and BGR888 has the bytes of a pixel in that order.
    flat = flat.convertToFormat(QImage::Format_BGR888);
    TBitmap bitmap;
    bitmap.Allocate(flat.width(), flat.height(), pf24bit);
    // Copied line by line because QImage pads its lines to a multiple of 4 bytes; the pixels do
    // not form one unbroken block.
    for (int y = 0; y < flat.height(); ++y)
        bitmap.WriteRowBGR(y, 0, flat.width(), flat.constScanLine(y));
    // Converted like an opened file: a BMP of our own in a folder of the
    // window's, a new one for every paste.
    if (!pasteFolder_) pasteFolder_ = std::make_unique<QTemporaryDir>();
    if (!pasteFolder_->isValid()) throw EFCreateError(pasteFolder_->errorString().toStdString());
    // The number goes into the folder and not into the file name, so the save dialog can still
    // offer a name made from "pasted".
    const QString folder = pasteFolder_->filePath(QString::number(++pastes_));
    QDir().mkpath(folder);
    const QString path = folder + "/pasted.bmp";
    bitmap.SaveToFile(FileName(path));
    // OpenSource remembers the folder of what it opens, which here is the temporary one. The value
    // read now is put back afterwards.
    const std::string previousFolder =
        memory_ ? memory_->value(memory::LastFolder).toString().toStdString() : std::string();
    OpenSource(path);
    // The last folder stays the user's own.
    if (memory_) {
        if (previousFolder.empty()) {
            memory_->remove(memory::LastFolder);
        } else {
            memory_->setValue(memory::LastFolder, QString::fromStdString(previousFolder));
        }
    }
    // Set after OpenSource, so that it equals the current file name. SaveWithDialog compares the
    // two, and once another file is opened they differ and the rule for pasted pictures no longer
    // applies.
    document_.Source.Pasted = document_.Source.FileName;
}

// Brings the loaded picture in line with the options and with the file on disk before a
// conversion, and returns without loading when nothing has changed. Loading can raise, and then
// the conversion that asked for it does not start.
void TPngForm::EnsureSourceCurrent(const TConversionOptions& options) {
    if (document_.Source.Scanned) {
        if (document_.Source.Image && ReadAlike(options, document_.Source.LoadedWith)) return;
        LoadScanned(options);
        ShowSourceInfo();
        return;
    }
    // The file is read again when its stamp has changed, when it has none now, or when the options
    // decode differently. So a source edited in another program is taken up at the next
    // conversion.
    const std::optional<TFileStamp> stamp = TFileStamp::Of(document_.Source.FileName);
    if (document_.Source.Image && stamp && stamp == document_.Source.Stamp &&
        ReadAlike(options, document_.Source.LoadedWith))
        return;
    LoadWorkImage(document_.Source.FileName, options, document_.Source.Page);
    ShowPageChooser();
    ShowSourceInfo();
}

TPreviewMode TPngForm::PreviewMode() const {
    // A choice made by the user or recalled from the last run comes before the size of the
    // picture.
    if (previewChoice_) return *previewChoice_;
    // Larger pictures start fitted: at natural size a new user would see
    // only the paper of the top-left corner.
    return LargerThan(document_.Source.Size(), resultPreview_->size()) ? TPreviewMode::pmFitted
                                                                       : TPreviewMode::pmNatural;
}

// Needs a loaded source. The copy is kept and shared by the source preview and the conversions,
// until the source changes or the window meets another device pixel ratio.
std::shared_ptr<const TWorkingImage> TPngForm::FittedSource() {
    const qreal dpr = resultPreview_->devicePixelRatioF();
    if (!document_.Source.Fitted || document_.Source.FittedDpr != dpr) {
        document_.Source.Fitted =
            ScaledCopy(*document_.Source.Image,
                       FittedDeviceSize(document_.Source.Size(), resultPreview_->size(), dpr));
        // Derived from the fitted copy, so it is out of date as soon as that is replaced.
        document_.Source.FittedWhole.reset();
        document_.Source.FittedDpr = dpr;
    }
    return document_.Source.Fitted;
}

// Needs a loaded source. Unlike the fitted copy this does not depend on the pixel ratio: it is cut
// to the preview's size in logical pixels.
std::shared_ptr<const TWorkingImage> TPngForm::CornerSource() {
    if (!document_.Source.Corner)
        document_.Source.Corner = CornerCopy(*document_.Source.Image, resultPreview_->size());
    return document_.Source.Corner;
}

void TPngForm::UpdatePreviews() {
    const TPreviewMode mode = PreviewMode();
    // In fitted mode without a source there is nothing to scale, and FittedSource must not be
    // called; the preview then gets an empty image.
    const bool fitted = mode == TPreviewMode::pmFitted && document_.Source.Image;
    sourcePreview_->SetMode(mode);
    resultPreview_->SetMode(mode);
    // Just the source side gets its reduced image here. The result side is filled by a conversion,
    // so callers that change the mode convert afterwards.
    sourcePreview_->SetFittedImage(fitted ? WorkingImageToQImage(*FittedSource(), false)
                                          : QImage());
}

void TPngForm::DropFiles(const QList<QUrl>& urls) {
    // Several files that convert: each is converted beside its source, once
    // the drop is over (the program it came from waits for its end).
    std::vector<std::string> convertible;
    for (const QUrl& url : urls) {
        const std::string fileName = FileName(url.toLocalFile());
        if (url.isLocalFile() &&
            FindSourceFormat(UpperExtension(fileName), TLoadMode::lmInteractive)) {
            convertible.push_back(fileName);
        }
    }
    // A single file is opened and no more; two or more are also converted to files.
    if (convertible.size() > 1) {
        dropped_ = std::move(convertible);
        QTimer::singleShot(0, this, [this] { ConvertDropped(); });
    }
    // Only the first dropped file is shown.
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    const QString path = urls.first().toLocalFile();
    // The first file may be one the window cannot convert while others can: nothing is opened
    // then, but the batch set up above still runs.
    if (!FindSourceFormat(UpperExtension(FileName(path)), TLoadMode::lmInteractive)) return;
    OpenSource(path);
}

void TPngForm::ConvertDropped() {
    if (dropped_.empty()) return;
    // Not inside another handler or its message box: wait for it to end.
    if (handlerDepth_ > 0) {
        QTimer::singleShot(KeyBurstGap, this, [this] { ConvertDropped(); });
        return;
    }
    ReportErrors([this] {
        TConversionOptions options = WindowOptions();
        // The selection belongs to the picture open.
        options.CropRect.reset();
        TDropBatch batch(std::move(dropped_), options);
        // A vector that was moved from may hold anything. Emptied, it tells a later call that no
        // files are waiting.
        dropped_.clear();
        batch.Run(this);
        // The batch collects what failed while it goes on with the rest, so the failures are shown
        // together in one box at the end.
        if (batch.Failures().empty()) return;
        QString text = Text(texts::DropBatchFailed);
        for (const std::string& failure : batch.Failures()) {
            text += "\n" + QFile::decodeName(QByteArray::fromStdString(failure));
        }
        ShowMessage(this, QMessageBox::Warning, text);
    });
}

void TPngForm::OpenWithDialog() {
    // The inner block ends the dialog before OpenSource runs, so it is gone while the picture
    // loads or an error is shown.
    QString chosen;
    {
        const auto OpenDialog1 =
            MakeFileDialog(this, QFileDialog::AcceptOpen, OpenFilter().c_str());
        if (memory_ && memory_->contains(memory::LastFolder)) {
            OpenDialog1->setDirectory(memory_->value(memory::LastFolder).toString());
        }
        chosen = RunFileDialog(*OpenDialog1);
    }
    if (!chosen.isEmpty()) OpenSource(chosen);
}

TConversionOptions TPngForm::WindowOptions() const {
    return document_.Options();
}

// Null without a source. The conversion runs in the calling thread, which waits for it.
std::shared_ptr<TWorkingImage> TPngForm::FullResult(const TConversionOptions& options) const {
    if (!document_.Source.Image) return nullptr;
    return WholeResult(*document_.Source.Image, options);
}

// Chooses what the screen conversion reads, submits it to worker_ and returns the request's
// number. Without a whole-image option or a selection, it is the small fitted or corner copy.
// Otherwise it is the whole source, or during a live step in fitted mode a reduced copy with
// adjusted options. waited tells the caller whether the job is small enough to wait for. A source
// and worker_ must exist.
uint64_t TPngForm::SubmitScreenConversion(const TConversionOptions& options, bool& waited) {
    std::shared_ptr<const TWorkingImage> source;
    TScreenFinish finish;
    const TPreviewMode mode = PreviewMode();
    const bool whole =
        NeedsWholeSource(document_.Settings.Values) || document_.Settings.Selection.has_value();
    TConversionOptions used = options;
    if (whole && mode == TPreviewMode::pmFitted && liveStep_) {
        // During a drag or a run of key steps, the previews' reduced copy,
        // with the sizes given in pixels scaled to it: the drag stays live on
        // a big scan. The release and the run's end convert the whole
        // source again; Save and Copy are always exact.
        const std::shared_ptr<const TWorkingImage> fitted = FittedSource();
        // The copy's width over the source's: a source 4000 pixels wide with a copy 500 wide gives
        // 0.125. The copy's density, the options and the finish use this same factor, so they have
        // to change together.
        const double scale =
            double(fitted->Bitmap.Width()) / document_.Source.Image->Bitmap.Width();
        // Made once and kept for the rest of the drag; FittedSource drops it when it makes a new
        // fitted copy.
        if (!document_.Source.FittedWhole)
            document_.Source.FittedWhole =
                WithReducedDensity(*fitted, *document_.Source.Image, scale);
        source = document_.Source.FittedWhole;
        used = ReducedCopyOptions(options, scale);
        finish = {TScreenFinish::TKind::fkFit,
                  resultPreview_->size() * resultPreview_->devicePixelRatioF(), scale};
    } else if (whole) {
        // The result may have another size than the source, so the reduction to the preview comes
        // after the conversion: fitted into the preview's device pixels, or cut to its logical
        // size at the corner.
        source = document_.Source.Image;
        finish.Kind = mode == TPreviewMode::pmFitted ? TScreenFinish::TKind::fkFit
                                                     : TScreenFinish::TKind::fkCorner;
        finish.Size = mode == TPreviewMode::pmFitted
                          ? resultPreview_->size() * resultPreview_->devicePixelRatioF()
                          : resultPreview_->size();
    } else {
        source = mode == TPreviewMode::pmFitted ? FittedSource() : CornerSource();
    }
    // The rules keep the size: a copy's result stands for one of the source's size.
    const QSize full = whole ? QSize() : document_.Source.Size();
    document_.Result.ScreenSourceSize = QSize(source->Bitmap.Width(), source->Bitmap.Height());
    // Multiplied in 64 bits: 50000 by 50000 pixels are 2,500,000,000, which is more than an int
    // holds.
    const int64_t pixels = int64_t(source->Bitmap.Width()) * source->Bitmap.Height();
    // Behind a large conversion a small one would wait as long.
    waited = pixels <= WaitedPixels && !worker_->Busy();
    // The job runs on the worker's thread, so it captures by value what it needs. The shared
    // pointer keeps this picture alive even if the document takes another one meanwhile.
    return worker_->Submit([source, used, finish, full] {
        TScreenPicture picture = ConvertForScreen(*source, used, finish);
        // full is empty when the whole source was converted; the sizes reported by
        // ConvertForScreen then stand.
        if (!full.isEmpty()) {
            picture.FullWidth = full.width();
            picture.FullHeight = full.height();
        }
        return picture;
    });
}

void TPngForm::ApplyScreenResult(TScreenResult result) {
    document_.Result.Pending = false;
    // A preview opens no message box: it shows the empty result and says why
    // in the hint line. Save, Copy and drops report the error when asked.
    document_.Result.Error.clear();
    if (result.Error) {
        // The worker hands its exception over as a pointer; raising it again in this thread is the
        // way to get at its text.
        try {
            std::rethrow_exception(result.Error);
        } catch (const Exception& e) {
            document_.Result.Error = QString::fromStdString(e.Message);
        } catch (const std::exception& e) {
            document_.Result.Error = QString::fromStdString(e.what());
        }
    }
    resultPreview_->SetFullSize(QSize(result.Picture.FullWidth, result.Picture.FullHeight));
    resultPreview_->Picture().TakeGraphic(std::move(result.Picture.Png));
    resultPreview_->PictureChanged();
    document_.Result.PrintSize =
        document_.Result.Error.isEmpty()
            ? PrintSize(QSize(result.Picture.FullWidth, result.Picture.FullHeight))
            : QString();
    document_.Result.Note = std::move(result.Picture.Note);
    // ShowSourceInfo reads PrintSize, and ShowHint reads Error and Note, so both come after these
    // have been set.
    ShowSourceInfo();
    ShowHint();
}

// Gives the output's pixels and, if a density is written with it, its size on paper. Empty means
// there is nothing to add to the source's own details: no output, or one of the same pixel size
// without a density.
QString TPngForm::PrintSize(QSize output) const {
    if (!document_.Source.Image || output.isEmpty()) return {};
    const TConversionOptions options = WindowOptions();
    // The density the output will state.
    double dpiX = 0, dpiY = 0;
    // The first that applies decides: a given DPI, then a width given as a physical size, then
    // such a height, and last the source's own density if it is kept.
    if (options.Dpi > 0) {
        dpiX = dpiY = options.Dpi;
    } else if (options.Width.Given() && options.Width.Physical) {
        // The value is in inches here: 600 pixels over a width of 2 inches make 300 dpi, used for
        // both directions.
        dpiX = dpiY = output.width() / options.Width.Value;
    } else if (options.Height.Given() && options.Height.Physical) {
        dpiX = dpiY = output.height() / options.Height.Value;
    } else if (options.KeepDpi) {
        dpiX = document_.Source.Image->DpiX;
        dpiY = document_.Source.Image->DpiY;
    }
    const bool dense = options.WritesDensity() && dpiX > 0 && dpiY > 0;
    // The described output: nothing to add.
    if (!dense && output == document_.Source.Size()) return {};
    QString text = QString("%1 × %2").arg(output.width()).arg(output.height());
    if (dense) {
        constexpr double MillimetresPerInch = 25.4;
        // Pixels over density give inches: 600 pixels at 300 dpi are 2 inches, shown as 50.8.
        text += QString(", %1 × %2 %3")
                    .arg(output.width() / dpiX * MillimetresPerInch, 0, 'f', 1)
                    .arg(output.height() / dpiY * MillimetresPerInch, 0, 'f', 1)
                    .arg(Text(texts::MillimetresUnit));
    }
    return text;
}

void TPngForm::ScreenResultReady() {
    // Also called for results that ConvertForPreviews has already shown because it waited for
    // them. Pending is false by then, so the late news does nothing.
    if (!worker_ || !document_.Result.Pending) return;
    // Not inside another handler or its message box: wait for it to end.
    if (handlerDepth_ > 0) {
        QTimer::singleShot(KeyBurstGap, this, [this] { ScreenResultReady(); });
        return;
    }
    std::optional<TScreenResult> result = worker_->Take();
    if (!result) return;
    // Hides the busy label when this function ends, also if applying the result raises.
    struct THide {
        QLabel* Label;
        ~THide() { Label->hide(); }
    } hide{busyLabel_};
    ReportErrors([&] { ApplyScreenResult(std::move(*result)); });
}

void TPngForm::ConvertForPreviews() {
    // Nothing to do without a loaded picture, and nothing to do it with after Shutdown has dropped
    // the worker.
    if (sourcePreview_->Picture().Graphic() == nullptr || !worker_) return;
    busyLabel_->show();
    // Drawn at once: the event loop does not run again until this function returns, and loading
    // the source or waiting for the result may take a while.
    busyLabel_->repaint();
    // Hidden when the result is shown, or when the conversion fails.
    struct TBusyLabel {
        TPngForm* Form;
        ~TBusyLabel() {
            if (!Form->document_.Result.Pending) Form->busyLabel_->hide();
        }
    } busy{this};
    // Cleared before the source is checked. If loading raises, the label is hidden again, and a
    // result of an earlier request that still arrives is not shown.
    document_.Result.Pending = false;

    const TConversionOptions options = WindowOptions();
    EnsureSourceCurrent(options);
    bool waited = false;
    SubmitScreenConversion(options, waited);
    // Set once the job is submitted: from here ScreenResultReady may take the result if the wait
    // below ends without one.
    document_.Result.Pending = true;
    FollowInResultWindow(options);
    // A small source is waited for, so its preview changes together with the slider. For others
    // the wait is limited to FrameBudget, which keeps the window responding; a later result comes
    // through ScreenResultReady.
    std::optional<TScreenResult> result = worker_->Wait(waited ? -1 : FrameBudget);
    if (result) ApplyScreenResult(std::move(*result));
}

// Submits a full conversion for the result window while it is visible. It has its own worker, so
// the large job does not hold up the previews.
void TPngForm::FollowInResultWindow(const TConversionOptions& options) {
    if (rpForm_ == nullptr || !rpForm_->isVisible() || !document_.Source.Image || !resultWorker_)
        return;
    const std::shared_ptr<const TWorkingImage> source = document_.Source.Image;
    // Where in the source the result lies, for a selection drawn on it.
    auto area = std::make_shared<TRect>();
    // The job writes area on the worker's thread, and ResultWindowReady reads it after taking that
    // request's result. Both sides hold the shared pointer, so the job can still write to it when
    // the map's entry has been erased.
    const uint64_t request = resultWorker_->Submit([source, options, area] {
        const std::shared_ptr<TWorkingImage> result = WholeResult(*source, options);
        *area = result->SourceArea;
        return TScreenPicture{MakeResultPng(*result, options), result->Bitmap.Width(),
                              result->Bitmap.Height()};
    });
    document_.Result.Areas[request] = std::move(area);
}

void TPngForm::ResultWindowReady() {
    if (!resultWorker_) return;
    // Not inside another handler or its message box: wait for it to end.
    if (handlerDepth_ > 0) {
        QTimer::singleShot(KeyBurstGap, this, [this] { ResultWindowReady(); });
        return;
    }
    std::optional<TScreenResult> result = resultWorker_->Take();
    // A result for a window closed in the meantime is dropped; ShowResultWindow makes a new one
    // when it opens again.
    if (!result || !rpForm_->isVisible()) return;
    // A conversion that fails leaves the window empty; the hint line says why.
    const auto area = document_.Result.Areas.find(result->Request);
    // An area without width means the whole source to SelectInResult.
    document_.Result.Area = area != document_.Result.Areas.end() ? *area->second : TRect{};
    // Relies on request numbers that grow. With areas stored for 5, 6 and 7 and the result of 6 at
    // hand, 5 and 6 are erased and 7 stays for the job still to come. Entries of requests that
    // gave no result go this way too.
    document_.Result.Areas.erase(document_.Result.Areas.begin(),
                                 document_.Result.Areas.upper_bound(result->Request));
    // The empty size after an error also makes SelectInResult ignore a selection drawn in the
    // empty window.
    document_.Result.ShownSize =
        result->Error ? QSize() : QSize(result->Picture.FullWidth, result->Picture.FullHeight);
    rpForm_->ReplacePicture(result->Error ? nullptr : std::move(result->Picture.Png));
    SetResultCompareSource();
}

void TPngForm::SetResultCompareSource() {
    // Space in the result window shows the working bitmap the rules read.
    const std::shared_ptr<const TWorkingImage> source = document_.Source.Image;
    // The callback has its own shared pointer, so the picture stays valid when the document takes
    // another. It also goes on showing that one, so this must be called again after a load, as
    // ReleaseOldPicture does for a visible window. rpForm_ must not be null.
    rpForm_->SetCompareSource([source](TPicture& picture) {
        if (source) picture.SetBitmap(&source->Bitmap);
    });
}

void TPngForm::ChoosePrintColor() {
    {
        QColorDialog ColorDialog1(this);
        ColorDialog1.setCurrentColor(lastColor_);
        if (ColorDialog1.exec() != QDialog::Accepted) return;
        lastColor_ = ColorDialog1.selectedColor();
    }
    // Stored apart from the print colour: clearing that one leaves the colour the dialog opens
    // with.
    Remember(memory::DialogColor, lastColor_);
    SetPrintColor(FromQColor(lastColor_));
}

void TPngForm::SetPrintColor(TColor color) {
    // White switches recolouring off, so it is not stored and the next start has no colour. In
    // this window it still counts as chosen: Cleared is false and the swatch shows white without a
    // caption.
    if (color == clWhite) {
        if (memory_) memory_->remove(memory::PrintColor);
    } else {
        Remember(memory::PrintColor, int(color));
    }
    document_.Settings.PrintColor = color;
    document_.Settings.Cleared = false;
    printColourCell_->SetColor(color);
    swatch_->SetColor(color);
    printColourCell_->SetCaption({});
    swatch_->SetCaption({});
    StateChanged(true);
    ShowHint();
    // Also for white: the result must show what the settings now say.
    if (sourcePreview_->Picture().Graphic() != nullptr) ConvertForPreviews();
}

void TPngForm::ClearPrintColor() {
    if (memory_) memory_->remove(memory::PrintColor);
    document_.Settings.PrintColor = clWhite;
    // The conversion sees white in both cases. This flag lets ApplyState bring back the "no
    // colour" look and not a white swatch.
    document_.Settings.Cleared = true;
    printColourCell_->SetColor(clWhite);
    ShowHint();
    swatch_->SetColor(WindowColor);
    swatch_->SetCaption(Text(texts::NoColour));
    printColourCell_->SetCaption(Text(texts::NoColour));
    StateChanged(true);
    if (!document_.Source.FileName.empty()) ConvertForPreviews();
}

void TPngForm::SaveWithDialog() {
    if (resultPreview_->Picture().Graphic() == nullptr && !PreviewFailed()) {
        ShowMessage(this, QMessageBox::NoIcon, Text(texts::NothingToSave));
        return;
    }
    // Taken once, before the dialogs, so that the filter, the extension and the written file agree
    // on the format.
    const TConversionOptions options = WindowOptions();
    const TOutputFormat format = options.OutputFormat();
    QString path;
    {
        const auto SaveDialog1 = MakeFileDialog(this, QFileDialog::AcceptSave, SaveFilter(format));
        // Beside the source, under the name batch mode would give it; a
        // pasted picture's in the last folder, as "pasted_TR".
        const QFileInfo source(
            QFile::decodeName(QByteArray::fromStdString(document_.Source.FileName)));
        // Pasted is set for scans as well, whose name has no file behind it, and a pasted picture
        // lies in a temporary folder; neither is a place to offer.
        if (!document_.Source.Pasted.empty() &&
            document_.Source.FileName == document_.Source.Pasted) {
            if (memory_ && memory_->contains(memory::LastFolder)) {
                SaveDialog1->setDirectory(memory_->value(memory::LastFolder).toString());
            } else {
                SaveDialog1->setDirectory(QDir::homePath());
            }
        } else {
            SaveDialog1->setDirectory(source.absolutePath());
        }
        // Just the last extension is dropped: "scan.v2.bmp" is offered as "scan.v2" with the
        // suffix.
        SaveDialog1->selectFile(source.completeBaseName() + OutputSuffix);
        path = RunFileDialog(*SaveDialog1);
    }
    if (path.isEmpty()) return;
    const std::string target = WithExtension(FileName(path), OutputExtension(format));
    // The dialog asked about the name as typed; the extension appended to it
    // names another file, which may exist too.
    const QString shown = QFile::decodeName(QByteArray::fromStdString(target));
    if (target != FileName(path) && QFileInfo::exists(shown)) {
        QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                        Text(texts::ReplaceQuestion).arg(QFileInfo(shown).fileName()),
                        QMessageBox::Yes | QMessageBox::No, this);
        // Enter then keeps the existing file; replacing it takes a deliberate answer.
        box.setDefaultButton(QMessageBox::No);
        box.setTextFormat(Qt::PlainText);
        if (box.exec() != QMessageBox::Yes) return;
    }
    // The whole source with the window's rules, as the previews show it.
    const std::shared_ptr<const TWorkingImage> source = document_.Source.Image;
    // The options captured before the dialog are used, and the local shared pointer keeps the
    // source alive until the file is written.
    RunBusy([&] { WriteResult(*WholeResult(*source, options), options, target); });
}

void TPngForm::SliderChange(TJvxSlider* slider, QLabel* label, const char* prefix,
                            const char* memoryKey) {
    Remember(memoryKey, slider->Value());
    // The moves of a drag are gathered by the undo timer and do not become steps of their own.
    StateChanged(false);
    ShowHint();
    label->setText(Text(prefix) + QString::number(slider->Value()));
    label->adjustSize();
    // Painted before the conversion, which may hold this thread for a while; otherwise the knob
    // would lag behind the mouse.
    slider->repaint();
    // Marks the conversion in this call as one step of a drag or a key run, which lets
    // SubmitScreenConversion use the reduced copy. The destructor clears the mark, also when the
    // conversion raises, so that conversions started elsewhere are not taken for live ones.
    struct TLive {
        bool& Flag;
        TLive(bool& flag, bool live) : Flag(flag) { Flag = live; }
        ~TLive() { Flag = false; }
    } live(liveStep_, slider->Tracking() || slider->InKeyStep());
    if (slider->InKeyStep()) {
        KeyStepConversion();
    } else {
        ConvertForPreviews();
    }
}

void TPngForm::KeyStepConversion() {
    // The first step of a run converts at once, and the later ones just note that a conversion is
    // due, which KeyBurstEnded then does once. Five quick steps make two conversions, not five.
    const bool first = !keyBurst_.isActive();
    // Started once the conversion is over, so that key events queued while it
    // ran still belong to the burst.
    struct TRestart {
        QTimer& Timer;
        ~TRestart() { Timer.start(); }
    } restart{keyBurst_};
    if (first) {
        ConvertForPreviews();
    } else {
        keyConversionDue_ = true;
    }
}

void TPngForm::KeyBurstEnded() {
    if (!keyConversionDue_) return;
    // Not inside another handler or its message box: wait for it to end.
    if (handlerDepth_ > 0) {
        keyBurst_.start();
        return;
    }
    keyConversionDue_ = false;
    // liveStep_ is false outside SliderChange, so this conversion reads the whole source where the
    // options ask for it.
    ReportErrors([this] { ConvertForPreviews(); });
}

void TPngForm::Quit() {
    // Goes through closeEvent, which does the shutdown, so the button, the shortcut and the
    // system's own close take the same path.
    close();
}

void TPngForm::MinimizeWithPreviews() {
    showMinimized();
    for (QWidget* preview : {static_cast<QWidget*>(spForm_), static_cast<QWidget*>(rpForm_)}) {
        // showMinimized would also bring up a window that is hidden, so just the visible ones
        // follow the main window.
        if (preview != nullptr && preview->isVisible()) preview->showMinimized();
    }
}

void TPngForm::ShowSourceWindow() {
    spForm_->ShowPicture(sourcePreview_->Picture(), pos());
}
void TPngForm::ShowResultWindow() {
    // Stays empty when there is no result to show; the window then opens without a picture.
    TPicture result;
    if (resultPreview_->Picture().Graphic() != nullptr && document_.Source.Image) {
        // The preview shows a copy sized for it; the window shows the whole result.
        const TConversionOptions options = WindowOptions();
        const std::shared_ptr<const TWorkingImage> source = document_.Source.Image;
        std::unique_ptr<TPNGObject> png;
        // Done through RunBusy and not by resultWorker_, so that the window opens with its
        // picture. Later changes reach it through FollowInResultWindow. Area and ShownSize are set
        // from the same result, as SelectInResult maps with both.
        RunBusy([&] {
            const std::shared_ptr<TWorkingImage> whole = WholeResult(*source, options);
            document_.Result.Area = whole->SourceArea;
            document_.Result.ShownSize = QSize(whole->Bitmap.Width(), whole->Bitmap.Height());
            png = MakeResultPng(*whole, options);
        });
        result.TakeGraphic(std::move(png));
    } else {
        // Nothing is shown, so a selection drawn in the window must have no effect; SelectInResult
        // returns on an empty size.
        document_.Result.ShownSize = QSize();
    }
    SetResultCompareSource();
    rpForm_->ShowPicture(result, pos());
}

}  // namespace clarovex
