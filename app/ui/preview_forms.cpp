#include "app/ui/preview_forms.h"

#include <QPainter>

#include "app/ui/ui_texts.h"

namespace clarovex {

namespace {
constexpr int StripHeight = 23;
constexpr int FrameWidth = 3;
}  // namespace

TPreviewForm::TPreviewForm(const char* objectName, const char* title, TColor color)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), color_(color) {
    setObjectName(objectName);
    setWindowTitle(QString::fromUtf8(title));
    setFont(UiFont());

    Panel2 = new TPanel(this, StripColor);
    Panel2->SetCaption("     ");
    Label1 = MakeLabel(Panel2, 6, 4, QString::fromUtf8(title), clWhite, true);
    btClose = new TSpeedButton(Panel2, CloseGlyph());
    Panel3 = new TPanel(this, StripColor);
    Panel4 = new TPanel(this, StripColor);
    Panel1 = new TPanel(this, StripColor);

    connect(btClose, &QAbstractButton::clicked, this, &TPreviewForm::btCloseClick);
    OnMouseDown(Panel2, [this](QMouseEvent* event) { Panel2MouseDown(event); });
}

void TPreviewForm::btCloseClick() {
    close();
}

void TPreviewForm::Panel2MouseDown(QMouseEvent* event) {
    DragWindow(this, Panel2, event);
}

void TPreviewForm::ShowPicture(const TPicture& picture, QPoint mainTopLeft) {
    resize(picture.Width() + 6, picture.Height() + 25);
    move(mainTopLeft + QPoint(30, 30));
    // Lays out again also when the size stays: a pushed-around picture comes back.
    LayOutClient(QRect(FrameWidth, StripHeight, width() - 2 * FrameWidth,
                       height() - StripHeight - FrameWidth));
    Picture()->Picture().Assign(&picture);
    Picture()->PictureChanged();
    show();
    raise();
    activateWindow();
}

void TPreviewForm::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    Panel2->setGeometry(0, 0, w, StripHeight);
    btClose->move(w - 20, 4);
    Panel1->setGeometry(0, h - FrameWidth, w, FrameWidth);
    Panel3->setGeometry(0, StripHeight, FrameWidth, h - StripHeight - FrameWidth);
    Panel4->setGeometry(w - FrameWidth, StripHeight, FrameWidth, h - StripHeight - FrameWidth);
    LayOutClient(QRect(FrameWidth, StripHeight, w - 2 * FrameWidth, h - StripHeight - FrameWidth));
}

void TPreviewForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(color_));
}

TSPForm::TSPForm() : TPreviewForm("SPForm", texts::SourceHeading, clWhite) {
    Panel5 = new TPanel(this, clWhite, TBevel::bvRaised);
    ImageS = new TImageControl(Panel5, clWhite);
    Panel5->lower();
    OnMouseDown(ImageS, [this](QMouseEvent* event) { ImageSMouseDown(event); });
}

void TSPForm::ImageSMouseDown(QMouseEvent* event) {
    DragChild(Panel5, ImageS, event);
}

void TSPForm::LayOutClient(const QRect& client) {
    Panel5->setGeometry(client);
    ImageS->setGeometry(Panel5->ClientRect());
}

TRPForm::TRPForm() : TPreviewForm("RPForm", texts::ResultHeading, clBtnFace) {
    ImageR = new TImageControl(this, clBtnFace);
}

void TRPForm::LayOutClient(const QRect& client) {
    ImageR->setGeometry(client);
}

}  // namespace clarovex
