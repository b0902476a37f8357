#include "app/ui/preview_forms.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "app/ui/ui_texts.h"

namespace clarovex {

namespace {
constexpr int StripHeight = 23;
constexpr int FrameWidth = 3;
constexpr int ScrollStep = 20;

// Moves the range [start, start + length) into [low, high), the low end first.
int FitInto(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}
}  // namespace

TPreviewForm::TPreviewForm(const char* objectName, const char* title, TColor color)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), color_(color), contentSize_(0, 0) {
    setObjectName(objectName);
    setWindowTitle(QString::fromUtf8(title));
    setFont(UiFont());
    // Keys go to the window itself, so that Esc closes it.
    setFocusPolicy(Qt::StrongFocus);

    Panel2 = new TPanel(this, StripColor);
    Panel2->SetCaption("     ");
    Label1 = MakeLabel(Panel2, 6, 4, QString::fromUtf8(title), clWhite, true);
    btClose = new TSpeedButton(Panel2, CloseGlyph());
    Panel3 = new TPanel(this, StripColor);
    Panel4 = new TPanel(this, StripColor);
    Panel1 = new TPanel(this, StripColor);
    HorzScrollBar = new QScrollBar(Qt::Horizontal, this);
    VertScrollBar = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {HorzScrollBar, VertScrollBar}) {
        bar->hide();
        bar->setSingleStep(ScrollStep);
        bar->setFocusPolicy(Qt::NoFocus);
        connect(bar, &QScrollBar::valueChanged, this, [this] { LayOut(); });
    }
    corner_ = new TPanel(this, clBtnFace);
    corner_->hide();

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
    const QScreen* screen = QGuiApplication::screenAt(mainTopLeft);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();

    QSize size(picture.Width() + 6, picture.Height() + 25);
    // What the client area would be at that size; it scrolls when the window is smaller.
    contentSize_ = (size - QSize(2 * FrameWidth, StripHeight + FrameWidth)).expandedTo(QSize(0, 0));
    QPoint at = mainTopLeft + QPoint(30, 30);
    if (area.isValid()) {
        size = size.boundedTo(area.size());
        at = QPoint(FitInto(at.x(), size.width(), area.left(), area.right() + 1),
                    FitInto(at.y(), size.height(), area.top(), area.bottom() + 1));
    }
    resize(size);
    move(at);
    HorzScrollBar->setValue(0);
    VertScrollBar->setValue(0);
    // Lays out again also when the size stays: a pushed-around picture comes back.
    LayOut();
    Picture()->Picture().Assign(&picture);
    Picture()->PictureChanged();
    show();
    raise();
    setFocus();
    activateWindow();
}

QRect TPreviewForm::ClientRect() const {
    return QRect(FrameWidth, StripHeight, width() - 2 * FrameWidth,
                 height() - StripHeight - FrameWidth);
}

void TPreviewForm::LayOut() {
    const QRect client = ClientRect();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool horz = contentSize_.width() > client.width();
    bool vert = contentSize_.height() > client.height();
    // Each scroll bar takes room from the other direction.
    vert = vert || (horz && contentSize_.height() > client.height() - extent);
    horz = horz || (vert && contentSize_.width() > client.width() - extent);
    const QRect view = client.adjusted(0, 0, vert ? -extent : 0, horz ? -extent : 0);

    const QSignalBlocker blockHorz(HorzScrollBar), blockVert(VertScrollBar);
    HorzScrollBar->setGeometry(view.left(), view.bottom() + 1, view.width(), extent);
    HorzScrollBar->setRange(0, std::max(0, contentSize_.width() - view.width()));
    HorzScrollBar->setPageStep(std::max(1, view.width()));
    HorzScrollBar->setVisible(horz);
    VertScrollBar->setGeometry(view.right() + 1, view.top(), extent, view.height());
    VertScrollBar->setRange(0, std::max(0, contentSize_.height() - view.height()));
    VertScrollBar->setPageStep(std::max(1, view.height()));
    VertScrollBar->setVisible(vert);
    corner_->setGeometry(view.right() + 1, view.bottom() + 1, extent, extent);
    corner_->setVisible(horz && vert);

    const QPoint scrolled(horz ? HorzScrollBar->value() : 0, vert ? VertScrollBar->value() : 0);
    LayOutClient(QRect(client.topLeft() - scrolled, contentSize_.expandedTo(client.size())));
}

void TPreviewForm::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    Panel2->setGeometry(0, 0, w, StripHeight);
    btClose->move(w - 20, 4);
    Panel1->setGeometry(0, h - FrameWidth, w, FrameWidth);
    Panel3->setGeometry(0, StripHeight, FrameWidth, h - StripHeight - FrameWidth);
    Panel4->setGeometry(w - FrameWidth, StripHeight, FrameWidth, h - StripHeight - FrameWidth);
    LayOut();
}

void TPreviewForm::keyPressEvent(QKeyEvent* event) {
    const struct {
        int Key;
        QScrollBar* Bar;
        QAbstractSlider::SliderAction Action;
    } keys[] = {
        {Qt::Key_Up, VertScrollBar, QAbstractSlider::SliderSingleStepSub},
        {Qt::Key_Down, VertScrollBar, QAbstractSlider::SliderSingleStepAdd},
        {Qt::Key_PageUp, VertScrollBar, QAbstractSlider::SliderPageStepSub},
        {Qt::Key_PageDown, VertScrollBar, QAbstractSlider::SliderPageStepAdd},
        {Qt::Key_Left, HorzScrollBar, QAbstractSlider::SliderSingleStepSub},
        {Qt::Key_Right, HorzScrollBar, QAbstractSlider::SliderSingleStepAdd},
    };
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    for (const auto& key : keys) {
        if (event->key() == key.Key && key.Bar->isVisible()) {
            key.Bar->triggerAction(key.Action);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TPreviewForm::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = VertScrollBar->isVisible() ? VertScrollBar : HorzScrollBar;
    if (bar->isVisible()) {
        QApplication::sendEvent(bar, event);
    } else {
        event->ignore();
    }
}

void TPreviewForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(color_));
}

TSPForm::TSPForm() : TPreviewForm("SPForm", texts::SourceHeading, clWhite) {
    Panel5 = new TPanel(this, clWhite, TBevel::bvRaised);
    ImageS = new TImageControl(Panel5, clWhite);
    // Under the frame and the scroll bars, which cut off what is scrolled away.
    Panel5->lower();
    OnMouseDown(ImageS, [this](QMouseEvent* event) { ImageSMouseDown(event); });
}

void TSPForm::ImageSMouseDown(QMouseEvent* event) {
    DragChild(Panel5, ImageS, event);
}

void TSPForm::LayOutClient(const QRect& content) {
    Panel5->setGeometry(content);
    ImageS->setGeometry(Panel5->ClientRect());
}

TRPForm::TRPForm() : TPreviewForm("RPForm", texts::ResultHeading, clBtnFace) {
    ImageR = new TImageControl(this, clBtnFace);
    ImageR->lower();
}

void TRPForm::LayOutClient(const QRect& content) {
    ImageR->setGeometry(content);
}

}  // namespace clarovex
