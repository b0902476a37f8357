#include "app/ui/png_form.h"

#include <QApplication>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>

#include "app/core/conversion.h"
#include "app/ui/preview_forms.h"
#include "app/ui/ui_texts.h"
#include "gif/gif_image.h"
#include "platform/exceptions.h"
#include "png/png_object.h"

namespace clarovex {

std::string SourceFileName;
std::unique_ptr<TImage> WorkImage;

namespace {

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

std::string FileName(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Extensions the interactive conversion has a loader for.
bool Convertible(const std::string& upperExtension) {
    return upperExtension == ".JPG" || upperExtension == ".JPEG" || upperExtension == ".BMP" ||
           upperExtension == ".PNG";
}

// Appends the extension unless the name already ends in it, in any case.
std::string WithExtension(std::string name, const std::string& upperExtension) {
    if (UpperExtension(name) != upperExtension) name += upperExtension;
    return name;
}

void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    // Error texts carry file names, which may look like markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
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
    // An existing file is overwritten without a question.
    if (mode == QFileDialog::AcceptSave) dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setWindowTitle(Text(texts::FileDialogTitle));
    dialog->setNameFilters(QtNameFilters(filter));
    return dialog;
}

// The chosen file of an accepted dialog; empty when cancelled.
QString RunFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

TPngForm::TPngForm(TSPForm* spForm, TRPForm* rpForm)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), spForm_(spForm), rpForm_(rpForm) {
    CreateControls();
    SetTabOrder();
    BuildActions();
    ReportErrors([this] { FormCreate(); });
}

TPngForm::~TPngForm() = default;

void TPngForm::CreateControls() {
    setObjectName("PngForm");
    setWindowTitle(Text(texts::Title));
    setFont(UiFont());
    setFixedSize(549, 505);
    move(239, 165);

    Panel1 = new TPanel(this, StripColor);
    Panel1->setGeometry(0, 0, 549, 23);
    Panel1->SetCaption("     ");
    FormIcon = new QLabel(Panel1);
    FormIcon->setPixmap(QPixmap::fromImage(
        FormIconImage().scaled(21, 21, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    FormIcon->setGeometry(4, 1, 21, 21);
    Label1 = MakeLabel(Panel1, 109, 4, Text(texts::Title), clWhite, true);
    btMinimize = new TSpeedButton(Panel1, MinimizeGlyph());
    btMinimize->move(502, 4);
    btClose = new TSpeedButton(Panel1, CloseGlyph());
    btClose->move(529, 4);
    Panel3 = new TPanel(this, StripColor);
    Panel3->setGeometry(0, 23, 3, 479);
    Panel4 = new TPanel(this, StripColor);
    Panel4->setGeometry(546, 23, 3, 479);
    Panel2 = new TPanel(this, StripColor);
    Panel2->setGeometry(0, 502, 549, 3);

    Label2 = MakeLabel(this, 113, 28, Text(texts::SourceHeading));
    Label9 = MakeLabel(this, 224, 28, Text(texts::Busy), clRed);
    QFont underlined = Label9->font();
    underlined.setUnderline(true);
    Label9->setFont(underlined);
    Label9->setGeometry(224, 28, 97, 13);
    Label9->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label3 = MakeLabel(this, 377, 28, Text(texts::ResultHeading));

    Panel6 = new TPanel(this, PreviewPanelColor, TBevel::bvFrame);
    Panel6->setGeometry(16, 45, 256, 256);
    Image1 = new TImageControl(Panel6, PreviewPanelColor);
    Image1->setGeometry(Panel6->ClientRect());
    // Always empty, over Image1: it carries the source preview's menu.
    Image3 = new TImageControl(Panel6, PreviewPanelColor);
    Image3->setGeometry(Panel6->ClientRect());
    Panel7 = new TPanel(this, PreviewPanelColor, TBevel::bvFrame);
    Panel7->setGeometry(280, 45, 256, 256);
    Image2 = new TImageControl(Panel7, PreviewPanelColor);
    Image2->setGeometry(Panel7->ClientRect());

    const auto makeSlider = [this](int top, int maxValue, int increment) {
        auto* slider = new TJvxSlider(this);
        slider->setGeometry(9, top, 347, 33);
        slider->SetRange(0, maxValue);
        slider->SetIncrement(increment);
        return slider;
    };
    JvxSlider1 = makeSlider(302, 360, 10);
    JvxSlider2 = makeSlider(334, 360, 10);
    JvxSlider3 = makeSlider(371, 255, 10);
    JvxSlider4 = makeSlider(409, 100, 5);
    Label4 = MakeLabel(this, 430, 311, Text(texts::HueLoCaption));
    Label5 = MakeLabel(this, 430, 343, Text(texts::HueHiCaption));
    Label6 = MakeLabel(this, 430, 380, Text(texts::RGBLevelCaption));
    Label7 = MakeLabel(this, 430, 417, Text(texts::BrightnessCaption));

    Label8 = MakeLabel(this, 408, 448, Text(texts::PrintColourHeading));
    Panel8 = new TPanel(this, WindowColor);
    Panel8->setGeometry(408, 475, 48, 21);
    Panel5 = new TPanel(this, clWhite);
    Panel5->setGeometry(400, 56, 25, 17);
    Panel5->hide();

    const auto makeButton = [this](const char* caption, int left, int top, int width) {
        auto* button = new TJvNavPanelButtonEx(this, Text(caption));
        button->setGeometry(left, top, width, 22);
        return button;
    };
    Button1 = makeButton(texts::OpenCaption, 8, 475, 59);
    Button1->BorderColor = clRed;
    JvNavPanelButtonEx1 = makeButton(texts::ConvertCaption, 74, 475, 89);
    JvNavPanelButtonEx5 = makeButton(texts::ChooseColourCaption, 169, 475, 79);
    JvNavPanelButtonEx6 = makeButton(texts::ClearColourCaption, 257, 475, 106);
    JvCheckBox1 = new QCheckBox(Text(texts::GifCaption), this);
    JvCheckBox1->setGeometry(368, 478, 38, 17);
    JvNavPanelButtonEx2 = makeButton(texts::SaveCaption, 463, 474, 78);

    ClickOnEnter(JvCheckBox1);

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(Text(texts::OwnWindowItem));
    N1->setObjectName("N1");
    PopupMenu2 = new QMenu(this);
    N2 = PopupMenu2->addAction(Text(texts::OwnWindowItem));
    N2->setObjectName("N2");
    Image3->setContextMenuPolicy(Qt::CustomContextMenu);
    Image2->setContextMenuPolicy(Qt::CustomContextMenu);
    // Reached with Tab, so that the menu key opens their menus.
    Image3->setFocusPolicy(Qt::TabFocus);
    Image2->setFocusPolicy(Qt::TabFocus);
}

void TPngForm::SetTabOrder() {
    QWidget* const order[] = {Image3,
                              Image2,
                              JvxSlider1,
                              JvxSlider2,
                              JvxSlider3,
                              JvxSlider4,
                              Button1,
                              JvNavPanelButtonEx1,
                              JvNavPanelButtonEx5,
                              JvNavPanelButtonEx6,
                              JvCheckBox1,
                              JvNavPanelButtonEx2,
                              btMinimize,
                              btClose};
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // The window starts with the first slider, as it always has.
    JvxSlider1->setFocus();
}

template <class F>
void TPngForm::ReportErrors(F&& handler) {
    struct TDepth {
        int& Depth;
        explicit TDepth(int& depth) : Depth(depth) { ++Depth; }
        ~TDepth() { --Depth; }
    } depth(handlerDepth_);
    try {
        handler();
    } catch (const Exception& e) {
        ShowMessage(this, QMessageBox::Critical, QString::fromStdString(e.Message));
    } catch (const std::exception& e) {
        ShowMessage(this, QMessageBox::Critical, QString::fromStdString(e.what()));
    }
}

void TPngForm::BuildActions() {
    const auto bind = [this](auto* sender, auto signal, void (TPngForm::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { ReportErrors([&] { (this->*handler)(); }); });
    };
    bind(Button1, &QAbstractButton::clicked, &TPngForm::Button1Click);
    bind(JvNavPanelButtonEx1, &QAbstractButton::clicked, &TPngForm::JvNavPanelButtonEx1Click);
    bind(JvNavPanelButtonEx5, &QAbstractButton::clicked, &TPngForm::JvNavPanelButtonEx5Click);
    bind(JvNavPanelButtonEx6, &QAbstractButton::clicked, &TPngForm::JvNavPanelButtonEx6Click);
    bind(JvNavPanelButtonEx2, &QAbstractButton::clicked, &TPngForm::JvNavPanelButtonEx2Click);
    bind(JvxSlider1, &TJvxSlider::Change, &TPngForm::JvxSlider1Change);
    bind(JvxSlider2, &TJvxSlider::Change, &TPngForm::JvxSlider2Change);
    bind(JvxSlider3, &TJvxSlider::Change, &TPngForm::JvxSlider3Change);
    bind(JvxSlider4, &TJvxSlider::Change, &TPngForm::JvxSlider4Change);
    bind(JvxSlider1, &TJvxSlider::Changed, &TPngForm::JvxSlider1Changed);
    bind(JvxSlider2, &TJvxSlider::Changed, &TPngForm::JvxSlider2Changed);
    bind(JvxSlider3, &TJvxSlider::Changed, &TPngForm::JvxSlider3Changed);
    bind(JvxSlider4, &TJvxSlider::Changed, &TPngForm::JvxSlider4Changed);
    bind(btClose, &QAbstractButton::clicked, &TPngForm::btCloseClick);
    bind(btMinimize, &QAbstractButton::clicked, &TPngForm::btMinimizeClick);
    bind(N1, &QAction::triggered, &TPngForm::N1Click);
    bind(N2, &QAction::triggered, &TPngForm::N2Click);

    keyBurst_.setSingleShot(true);
    keyBurst_.setInterval(KeyBurstGap);
    connect(&keyBurst_, &QTimer::timeout, this, &TPngForm::KeyBurstEnded);

    connect(Image3, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { PopupMenu1->popup(Image3->mapToGlobal(pos)); });
    connect(Image2, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { PopupMenu2->popup(Image2->mapToGlobal(pos)); });

    const auto bindMouseDown = [this](QWidget* widget, void (TPngForm::*handler)(QMouseEvent*)) {
        OnMouseDown(widget, [this, handler](QMouseEvent* event) {
            ReportErrors([&] { (this->*handler)(event); });
        });
    };
    bindMouseDown(Panel1, &TPngForm::Panel1MouseDown);
    bindMouseDown(Label1, &TPngForm::Label1MouseDown);
    bindMouseDown(FormIcon, &TPngForm::FormIconMouseDown);
}

void TPngForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The defaults are set once: coming back from a preview window keeps the
    // user's settings, which the result on show was made with.
    if (!activated_) {
        activated_ = true;
        ReportErrors([this] { FormActivate(); });
    }
}

void TPngForm::closeEvent(QCloseEvent* event) {
    ReportErrors([this] { FormClose(); });
    event->accept();
}

void TPngForm::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TPngForm::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    ReportErrors([&] { WMDropFiles(urls); });
}

void TPngForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(WindowColor));
}

void TPngForm::FormCreate() {
    SourceFileName.clear();
    WorkImage = std::make_unique<TImage>();
    setAcceptDrops(true);
}

void TPngForm::FormActivate() {
    JvxSlider1->SetValue(120);
    JvxSlider2->SetValue(240);
    JvxSlider3->SetValue(200);
    JvxSlider4->SetValue(80);
    Panel8->SetColor(WindowColor);
    Panel8->SetCaption(Text(texts::NoColour));
    Panel5->SetCaption(Text(texts::NoColour));
    Label9->hide();
}

void TPngForm::FormClose() {
    keyBurst_.stop();
    keyConversionDue_ = false;
    WorkImage.reset();
    // Ends the program also while a preview window is open.
    QCoreApplication::quit();
}

void TPngForm::OpenSource(const QString& path) {
    const std::string fileName = FileName(path);
    TPicture picture;
    picture.LoadFromFile(fileName);
    const std::string extension = UpperExtension(fileName);
    if (!Convertible(extension)) {
        throw EInvalidGraphic(Format(texts::NoConverter, extension.c_str()));
    }
    Image1->Picture().Assign(&picture);
    Image1->PictureChanged();
    SourceFileName = fileName;
    JvNavPanelButtonEx1Click();
}

void TPngForm::WMDropFiles(const QList<QUrl>& urls) {
    // Only the first dropped file counts.
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    const QString path = urls.first().toLocalFile();
    const std::string extension = UpperExtension(FileName(path));
    if (!Convertible(extension)) return;
    OpenSource(path);
}

void TPngForm::Button1Click() {
    QString chosen;
    {
        const auto OpenDialog1 = MakeFileDialog(this, QFileDialog::AcceptOpen, texts::OpenFilter);
        chosen = RunFileDialog(*OpenDialog1);
    }
    if (!chosen.isEmpty()) OpenSource(chosen);
}

void TPngForm::JvNavPanelButtonEx1Click() {
    if (Image1->Picture().Graphic() == nullptr) return;
    Label9->show();
    Label9->repaint();
    struct TBusyLabel {
        QLabel* Label;
        ~TBusyLabel() { Label->hide(); }
    } busy{Label9};

    const std::string extension = UpperExtension(SourceFileName);
    PixelRules rules;
    rules.HueLo = JvxSlider1->Value();
    rules.HueHi = JvxSlider2->Value();
    rules.Brightness = JvxSlider4->Value();
    rules.RGBLevel = JvxSlider3->Value();
    rules.GreyToWhite = false;
    rules.StampColor = Panel5->Color();
    rules.Stamp = rules.StampColor != clWhite;

    // A ".JPEG" source is decoded like a ".JPG" one.
    const std::string loader = extension == ".JPEG" ? ".JPG" : extension;
    if (!LoadWorkingBitmap(SourceFileName, loader, *WorkImage, TLoadMode::lmInteractive)) {
        throw EInvalidGraphic(Format(texts::NoConverter, extension.c_str()));
    }
    ApplyPixelRules(*WorkImage->Picture().Bitmap(), rules);
    Image2->Picture().TakeGraphic(MakeTransparentPng(*WorkImage));
    Image2->PictureChanged();
}

void TPngForm::JvNavPanelButtonEx5Click() {
    {
        QColorDialog ColorDialog1(this);
        ColorDialog1.setCurrentColor(lastColor_);
        if (ColorDialog1.exec() != QDialog::Accepted) return;
        lastColor_ = ColorDialog1.selectedColor();
    }
    SetPrintColor(FromQColor(lastColor_));
}

void TPngForm::SetPrintColor(TColor color) {
    Panel5->SetColor(color);
    Panel8->SetColor(color);
    Panel5->SetCaption({});
    Panel8->SetCaption({});
    // Also for white: the result must show what the settings now say.
    if (Image1->Picture().Graphic() != nullptr) JvNavPanelButtonEx1Click();
}

void TPngForm::JvNavPanelButtonEx6Click() {
    Panel5->SetColor(clWhite);
    Panel8->SetColor(WindowColor);
    Panel8->SetCaption(Text(texts::NoColour));
    Panel5->SetCaption(Text(texts::NoColour));
    if (!SourceFileName.empty()) JvNavPanelButtonEx1Click();
}

void TPngForm::JvNavPanelButtonEx2Click() {
    if (Image2->Picture().Graphic() == nullptr) {
        ShowMessage(this, QMessageBox::NoIcon, Text(texts::NothingToSave));
        return;
    }
    const bool gif = JvCheckBox1->isChecked();
    QString path;
    {
        const auto SaveDialog1 = MakeFileDialog(this, QFileDialog::AcceptSave,
                                                gif ? texts::GifFilter : texts::PngFilter);
        path = RunFileDialog(*SaveDialog1);
    }
    if (path.isEmpty()) return;
    const std::string chosen = FileName(path);
    if (gif) {
        MakeTransparentGif(*WorkImage)->SaveToFile(WithExtension(chosen, ".GIF"));
    } else {
        Image2->Picture().SaveToFile(WithExtension(chosen, ".PNG"));
    }
}

void TPngForm::SliderChange(TJvxSlider* slider, QLabel* label, const char* prefix) {
    label->setText(Text(prefix) + QString::number(slider->Value()));
    label->adjustSize();
    slider->repaint();
    if (slider->InKeyStep()) {
        KeyStepConversion();
    } else {
        JvNavPanelButtonEx1Click();
    }
}

void TPngForm::KeyStepConversion() {
    const bool first = !keyBurst_.isActive();
    // Started once the conversion is over, so that key events queued while it
    // ran still belong to the burst.
    struct TRestart {
        QTimer& Timer;
        ~TRestart() { Timer.start(); }
    } restart{keyBurst_};
    if (first) {
        JvNavPanelButtonEx1Click();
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
    ReportErrors([this] { JvNavPanelButtonEx1Click(); });
}

void TPngForm::JvxSlider1Change() {
    SliderChange(JvxSlider1, Label4, texts::HueLoPrefix);
}
void TPngForm::JvxSlider2Change() {
    SliderChange(JvxSlider2, Label5, texts::HueHiPrefix);
}
void TPngForm::JvxSlider3Change() {
    SliderChange(JvxSlider3, Label6, texts::RGBLevelPrefix);
}
void TPngForm::JvxSlider4Change() {
    SliderChange(JvxSlider4, Label7, texts::BrightnessPrefix);
}

void TPngForm::Panel1MouseDown(QMouseEvent* event) {
    DragWindow(this, Panel1, event);
}
void TPngForm::Label1MouseDown(QMouseEvent* event) {
    DragWindow(this, Label1, event);
}
void TPngForm::FormIconMouseDown(QMouseEvent* event) {
    DragWindow(this, FormIcon, event);
}

void TPngForm::btCloseClick() {
    close();
}

void TPngForm::btMinimizeClick() {
    showMinimized();
    for (QWidget* preview : {static_cast<QWidget*>(spForm_), static_cast<QWidget*>(rpForm_)}) {
        if (preview != nullptr && preview->isVisible()) preview->showMinimized();
    }
}

void TPngForm::N1Click() {
    spForm_->ShowPicture(Image1->Picture(), pos());
}
void TPngForm::N2Click() {
    rpForm_->ShowPicture(Image2->Picture(), pos());
}

}  // namespace clarovex
