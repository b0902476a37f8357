/*
 * Implements two borderless picture windows, for the source and the result, over a shared base
 * that scrolls, zooms and reads out the pixel under the mouse, with helpers that offer and
 * remember a backdrop. ShowPicture sizes the window and resets the view, while ReplacePicture
 * swaps the picture and keeps the zoom. Zooming, scrolling and resizing end in LayOut, which works
 * from zoom_, contentSize_ and the scroll bars and gives the derived form its picture's rectangle
 * through LayOutClient. The result window adds comparing, selecting and panning, and reaches its
 * owner through callbacks that may be unset.
 */
#include "app/ui/preview_forms.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "app/core/pipeline.h"
#include "app/ui/translations.h"
#include "app/ui/ui_texts.h"
#include "app/ui/window_settings.h"

namespace clarovex {

namespace {
constexpr int StripHeight = 23;
constexpr int FrameWidth = 3;
constexpr int ScrollStep = 20;

// Moves the range [start, start + length) into [low, high), the low end first.
int FitInto(int start, int length, int low, int high) {
    // The outer max decides when the range is too long: in [0, 1920) a start of 1900 with length
    // 300 becomes 1620, but a length of 2000 gives -80 and then 0, so the low end stays in view.
    return std::max(low, std::min(start, high - length));
}

// The zoom keys and the wheel go through these steps.
constexpr double ZoomSteps[] = {1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3,
                                1.0 / 2,  2.0 / 3,  1,       1.5,     2,       3,
                                4,        6,        8,       12,      16};
// SetZoom clamps to these bounds, so a step outside them could never be reached. Change the
// table's ends and the bounds together.
static_assert(ZoomSteps[0] == TPreviewForm::MinZoom);
static_assert(ZoomSteps[std::size(ZoomSteps) - 1] == TPreviewForm::MaxZoom);

// Hue and value cut to tenths, never rounded up: a reading below a slider's
// bound never shows as the bound itself.
QString Tenths(double value) {
    // The 1e-9 lifts a tenth that floating-point arithmetic left a hair low: 0.7999999999999999
    // reads 0.8, while 59.99 still reads 59.9.
    return QString::number(std::floor(value * 10 + 1e-9) / 10, 'f', 1);
}

// One row ties a backdrop to its menu entry and its stored name. Name is what the settings hold,
// so a renamed row no longer matches a choice remembered earlier; the rows' order is the menu's
// order.
struct TBackdropName {
    TBackdrop Backdrop;
    const char* Name;  // as remembered
    const char* Item;  // on the menu
};
constexpr TBackdropName BackdropNames[] = {
    {TBackdrop::bdWindow, "window", texts::BackdropWindowItem},
    {TBackdrop::bdCheckerboard, "checkerboard", texts::BackdropCheckerboardItem},
    {TBackdrop::bdWhite, "white", texts::BackdropWhiteItem},
    {TBackdrop::bdBlack, "black", texts::BackdropBlackItem},
};
// The window made for a picture: the picture's size + 6 by + 25.
QSize WindowSizeFor(const TPicture& picture) {
    // The frame takes 2 * 3 across but 23 + 3 down, one more than the 25 added here. A 100 x 80
    // picture gets a 106 x 105 window whose client area is 100 x 79, so contentSize_ is one row
    // shorter than the picture.
    return {picture.Width() + 6, picture.Height() + 25};
}

}  // namespace

// Makes one checkable item per row, exclusive through the action group. Items and group belong to
// parent, and each connection keeps its own copy of choose, so whatever choose refers to must live
// as long as parent does.
QList<QAction*> MakeBackdropItems(QObject* parent, const std::function<void(TBackdrop)>& choose) {
    QList<QAction*> items;
    auto* group = new QActionGroup(parent);
    for (const TBackdropName& name : BackdropNames) {
        auto* item = new QAction(Tr(name.Item), parent);
        item->setCheckable(true);
        item->setData(int(name.Backdrop));
        group->addAction(item);
        // Bound to triggered, which setChecked does not emit: CheckBackdropItem can set the marks
        // without choosing a backdrop again.
        QObject::connect(item, &QAction::triggered, parent,
                         [choose, name] { choose(name.Backdrop); });
        items << item;
    }
    return items;
}

// Accepts a whole menu's actions, as the result window passes them: separators and plain commands
// are skipped because they are not checkable. A checkable action in the list must carry its
// backdrop in data(), as MakeBackdropItems stores it.
void CheckBackdropItem(const QList<QAction*>& items, TBackdrop backdrop) {
    for (QAction* item : items) {
        if (item->isCheckable()) item->setChecked(item->data().toInt() == int(backdrop));
    }
}

// Gives nothing when the key is missing or holds a name not in the table, so the caller can keep
// the backdrop it has.
std::optional<TBackdrop> RecalledBackdrop(QSettings& memory, const char* key) {
    const QString remembered = memory.value(key).toString();
    for (const TBackdropName& name : BackdropNames) {
        if (remembered == name.Name) return name.Backdrop;
    }
    return std::nullopt;
}

// Stores the name rather than the enum's number, so reordering the enum does not change what a
// stored choice means.
void RememberBackdrop(QSettings& memory, const char* key, TBackdrop backdrop) {
    for (const TBackdropName& name : BackdropNames) {
        if (name.Backdrop == backdrop) memory.setValue(key, name.Name);
    }
}

// Builds the parts both windows share. The picture control is made by the derived constructor,
// which then calls WatchPicture, so nothing here may reach for Picture() yet.
TPreviewForm::TPreviewForm(const char* objectName, const char* title, TColor color)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), color_(color), contentSize_(0, 0) {
    setObjectName(objectName);
    setWindowTitle(Tr(title));
    setFont(UiFont());
    // Keys go to the window itself, so that Esc closes it.
    setFocusPolicy(Qt::StrongFocus);

    Panel2 = new TPanel(this, StripColor);
    Panel2->SetCaption("     ");
    Label1 = MakeLabel(Panel2, 6, 4, Tr(title), clWhite, true);
    // Placed from the title label's right edge, so the readout moves along with the length of the
    // translated title. Its width is set in resizeEvent.
    StatusLabel = MakeLabel(Panel2, Label1->geometry().right() + 13, 4, {}, clWhite);
    btClose = new TSpeedButton(Panel2, CloseGlyph);
    ZoomLabel = MakeLabel(Panel2, 0, 4, {}, clWhite);
    ZoomLabel->hide();
    Panel3 = new TPanel(this, StripColor);
    Panel4 = new TPanel(this, StripColor);
    Panel1 = new TPanel(this, StripColor);
    HorzScrollBar = new QScrollBar(Qt::Horizontal, this);
    VertScrollBar = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {HorzScrollBar, VertScrollBar}) {
        bar->hide();
        bar->setSingleStep(ScrollStep);
        // The bars must not take the keyboard focus, or arrow keys and Esc would go to them
        // instead of to keyPressEvent.
        bar->setFocusPolicy(Qt::NoFocus);
        // This is how scrolling moves the picture: whatever changes a bar's value, be it mouse,
        // key, wheel or code, leads to LayOut, which reads the values back.
        connect(bar, &QScrollBar::valueChanged, this, [this] { LayOut(); });
    }
    // Fills the square where the two bars meet; LayOut shows it when both are there.
    corner_ = new TPanel(this, clBtnFace);
    corner_->hide();

    connect(btClose, &QAbstractButton::clicked, this, &TPreviewForm::btCloseClick);
    OnMouseDown(Panel2, [this](QMouseEvent* event) { Panel2MouseDown(event); });
    // The right and bottom frame resize the window (the bottom frame's right
    // end both ways).
    Panel4->setCursor(Qt::SizeHorCursor);
    Panel1->setCursor(Qt::SizeVerCursor);
    OnMouseDown(Panel4, [this](QMouseEvent* event) {
        ResizeWindow(this, Panel4, event, Qt::RightEdge, MinimumSize);
    });
    OnMouseDown(Panel1, [this](QMouseEvent* event) {
        const bool corner = event->position().x() >= Panel1->width() - CornerGrip;
        ResizeWindow(this, Panel1, event, corner ? Qt::RightEdge | Qt::BottomEdge : Qt::BottomEdge,
                     MinimumSize);
    });
}

void TPreviewForm::btCloseClick() {
    close();
}

void TPreviewForm::Panel2MouseDown(QMouseEvent* event) {
    DragWindow(this, Panel2, event);
}

// Opens the window on a picture at 100%, 30 pixels right of and below mainTopLeft, cut to the
// available area of that point's screen and pushed back inside it. Zoom and scroll positions of an
// earlier picture are dropped.
void TPreviewForm::ShowPicture(const TPicture& picture, QPoint mainTopLeft) {
    const QScreen* screen = QGuiApplication::screenAt(mainTopLeft);
    // A window dragged partly off the desktop can have its corner on no screen. Without a primary
    // screen either, area stays invalid and the size and place are left unbounded.
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();

    QSize size = WindowSizeFor(picture);
    // What the client area would be at that size; it scrolls when the window is smaller.
    contentSize_ = (size - QSize(2 * FrameWidth, StripHeight + FrameWidth)).expandedTo(QSize(0, 0));
    QPoint at = mainTopLeft + QPoint(30, 30);
    if (area.isValid()) {
        size = size.boundedTo(area.size());
        // QRect's right() and bottom() are the last pixel inside, while FitInto takes an exclusive
        // end: an area from 0 of width 1920 has right() 1919, hence the + 1.
        at = QPoint(FitInto(at.x(), size.width(), area.left(), area.right() + 1),
                    FitInto(at.y(), size.height(), area.top(), area.bottom() + 1));
    }
    // Set directly, since SetZoom would work to hold a point of the previous picture in place.
    zoom_ = 1;
    Picture()->SetZoom(1);
    StatusLabel->clear();
    resize(size);
    move(at);
    HorzScrollBar->setValue(0);
    VertScrollBar->setValue(0);
    // Lays out again also when the size stays: a pushed-around picture comes back.
    LayOut();
    Picture()->Picture().Assign(&picture);
    Picture()->PictureChanged();
    // A picture larger than the screen lets the window show it whole,
    // centred, rather than its top-left corner at 100%.
    if (size != WindowSizeFor(picture)) ZoomToFit();
    // ZoomToFit already does this through SetZoom, but a window that got its full size skips that
    // call and could still show the previous picture's percentage.
    ShowZoom();
    show();
    raise();
    setFocus();
    activateWindow();
}

// Drops the shown graphic and the one it is compared with. zoom_ and contentSize_ keep their old
// values until the next ShowPicture sets them.
void TPreviewForm::ReleasePicture() {
    TImageControl* control = Picture();
    control->Alternate().TakeGraphic(nullptr);
    control->AlternateChanged();
    control->Picture().TakeGraphic(nullptr);
    control->PictureChanged();
}

// Takes over the graphic and shows it in the window as it stands: size, place and zoom stay, and
// so does the scroll position as far as the new range allows. The readout is refreshed last,
// because the pixel under a resting mouse may have changed.
void TPreviewForm::ReplacePicture(std::unique_ptr<TGraphic> graphic) {
    Picture()->Picture().TakeGraphic(std::move(graphic));
    const TPicture& picture = Picture()->Picture();
    // As ShowPicture sizes it for a window made for the picture.
    contentSize_ = (WindowSizeFor(picture) - QSize(2 * FrameWidth, StripHeight + FrameWidth))
                       .expandedTo(QSize(0, 0));
    LayOut();
    Picture()->PictureChanged();
    RefreshReadout();
}

QRect TPreviewForm::ClientRect() const {
    // The room inside strip and frames. Scroll bars are not taken off here; LayOut does that once
    // it knows which ones it needs.
    return QRect(FrameWidth, StripHeight, width() - 2 * FrameWidth,
                 height() - StripHeight - FrameWidth);
}

// At exactly 100% this is contentSize_, one row short of the picture; at other zooms it comes from
// the picture itself. A 100 x 80 picture gives 100 x 79 at 1 and 200 x 160 at 2. The const_cast is
// there only to read the picture's size.
QSize TPreviewForm::ContentSize() const {
    if (zoom_ == 1) return contentSize_;
    const TPicture& picture = const_cast<TPreviewForm*>(this)->Picture()->Picture();
    return {int(std::lround(picture.Width() * zoom_)), int(std::lround(picture.Height() * zoom_))};
}

QPoint TPreviewForm::ScrollPosition() const {
    return {HorzScrollBar->isVisible() ? HorzScrollBar->value() : 0,
            VertScrollBar->isVisible() ? VertScrollBar->value() : 0};
}

// Half the spare room, for each direction by itself, and 0 where the content fills or exceeds the
// client. SetZoom and LayOut must share this rule, or the point under the mouse would drift while
// zooming.
QPoint TPreviewForm::Centring(QSize content, QSize client) {
    return {content.width() < client.width() ? (client.width() - content.width()) / 2 : 0,
            content.height() < client.height() ? (client.height() - content.height()) / 2 : 0};
}

// Zooms so that the picture point under the anchor, given in window coordinates, stays there;
// without an anchor it is the middle of the client area. Example across: client 400, content 800
// at zoom 1, scrolled 300, anchor 200 from the left. The point is 300 + 200 = 500; at zoom 2 it
// lies at 1000, so the new scroll value is 800.
void TPreviewForm::SetZoom(double zoom, std::optional<QPoint> anchor) {
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    const QRect client = ClientRect();
    const QPoint at =
        anchor ? *anchor - client.topLeft() : QPoint(client.width() / 2, client.height() / 2);
    // A picture smaller than the window is centred in it: its point under
    // `at` is that far from its corner.
    const QPointF picturePoint =
        QPointF(ScrollPosition() + at - Centring(ContentSize(), client.size())) / zoom_;
    zoom_ = zoom;
    Picture()->SetZoom(zoom);
    // The bars need the new zoom's ranges before their values are set: in the example above the
    // old maximum of 400 would cut the 800.
    LayOut();
    const QPointF scrolled =
        picturePoint * zoom - QPointF(at - Centring(ContentSize(), client.size()));
    HorzScrollBar->setValue(int(std::lround(scrolled.x())));
    VertScrollBar->setValue(int(std::lround(scrolled.y())));
    LayOut();
    ShowZoom();
    RefreshReadout();
}

void TPreviewForm::ShowZoom() {
    // At 100% the strip is as it always was.
    ZoomLabel->setVisible(zoom_ != 1);
    // Rounded for display only: 1/3 shows as 33% and 1/16 as 6%, while zoom_ keeps the exact
    // factor.
    ZoomLabel->setText(QString("%1%").arg(std::lround(zoom_ * 100)));
    ZoomLabel->adjustSize();
    // Divides the strip again between readout and percentage, whose width just changed. The null
    // event is allowed because resizeEvent does not use its argument.
    resizeEvent(nullptr);
}

void TPreviewForm::RefreshReadout() {
    // Only while the mouse is over the picture: the readout is its pixel.
    if (StatusLabel->text().isEmpty()) return;
    // Called after zooming, replacing or comparing, when no mouse event tells the position, so the
    // cursor is asked directly.
    const QPoint mouse = Picture()->mapFromGlobal(QCursor::pos());
    if (Picture()->rect().contains(mouse)) {
        ShowReadout(mouse);
    } else {
        StatusLabel->clear();
    }
}

// Goes to the first step above the present zoom, which need not be a step itself: from a fitted
// 0.37 it goes to 1/2, and ZoomOut goes to 1/3. The factor 1.0001 keeps a step that differs only
// by rounding from counting as the next one. At the last step nothing happens.
void TPreviewForm::ZoomIn(std::optional<QPoint> anchor) {
    for (double step : ZoomSteps) {
        if (step > zoom_ * 1.0001) return SetZoom(step, anchor);
    }
}

void TPreviewForm::ZoomOut(std::optional<QPoint> anchor) {
    for (size_t i = std::size(ZoomSteps); i-- > 0;) {
        if (ZoomSteps[i] < zoom_ / 1.0001) return SetZoom(ZoomSteps[i], anchor);
    }
}

void TPreviewForm::ZoomToFit() {
    const TPicture& picture = Picture()->Picture();
    const QRect client = ClientRect();
    double fit = 1;
    // A window made for the picture shows it whole at 100% (but for the last
    // row, which its frame covers).
    const bool whole =
        contentSize_.width() <= client.width() && contentSize_.height() <= client.height();
    if (!whole && picture.Width() > 0 && picture.Height() > 0) {
        // The tighter direction decides, and 1.0 keeps small pictures from being enlarged: 3000 x
        // 2000 in a client of 1500 x 800 gives min(1, 0.5, 0.4) = 0.4. SetZoom still clamps to
        // MinZoom, so a huge picture may need scrolling even when fitted.
        fit = std::min({1.0, double(client.width()) / picture.Width(),
                        double(client.height()) / picture.Height()});
    }
    SetZoom(fit, client.topLeft());
    HorzScrollBar->setValue(0);
    VertScrollBar->setValue(0);
}

QString TPreviewForm::PixelReadout(QPoint at, const QColor& color) {
    const QString place = QString("x %1, y %2").arg(at.x()).arg(at.y());
    // Only an alpha of 0 counts as transparent; a partly transparent pixel still reads out its
    // colour.
    if (color.alpha() == 0) return place + "   " + Tr(texts::TransparentReadout);
    const HsvTriple hsv = ColorToHsv(FromQColor(color));
    return place +
           QString("   RGB %1, %2, %3   ").arg(color.red()).arg(color.green()).arg(color.blue()) +
           Tr(texts::HueReadout) + " " + Tenths(hsv.Hue) + "   " + Tr(texts::ValueReadout) + " " +
           Tenths(hsv.Value);
}

void TPreviewForm::WatchPicture() {
    // Without tracking, Qt reports moves only while a button is held, and the readout would not
    // follow a free mouse.
    Picture()->setMouseTracking(true);
    Picture()->installEventFilter(this);
}

void TPreviewForm::ShowReadout(QPoint controlPoint) {
    // At zoom 4 the control's x 10 is pixel 2. floor rather than a plain cast matters left of the
    // picture during a drag: -1 / 4 must give pixel -1, not 0.
    const QPoint at(int(std::floor(controlPoint.x() / zoom_)),
                    int(std::floor(controlPoint.y() / zoom_)));
    const std::optional<QColor> color = Picture()->PixelOf(at);
    StatusLabel->setText(color ? PixelReadout(at, *color) : QString());
}

// Only looks on: the events pass through, so the picture's own mouse handling still gets them.
bool TPreviewForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Picture()) {
        if (event->type() == QEvent::MouseMove) {
            ShowReadout(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (event->type() == QEvent::Leave) {
            StatusLabel->clear();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Decides which bars are needed, sets their ranges and places the picture. With a bar extent of
// 17, a client of 400 x 300 and content of 500 x 290, the width calls for the horizontal bar; that
// leaves 283 rows for 290, so the vertical bar appears too.
void TPreviewForm::LayOut() {
    const QRect client = ClientRect();
    const QSize contentSize = ContentSize();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool horz = contentSize.width() > client.width();
    bool vert = contentSize.height() > client.height();
    // Each scroll bar takes room from the other direction.
    vert = vert || (horz && contentSize.height() > client.height() - extent);
    horz = horz || (vert && contentSize.width() > client.width() - extent);
    const QRect view = client.adjusted(0, 0, vert ? -extent : 0, horz ? -extent : 0);

    // setRange can cut a bar's value and so emit valueChanged, which would call LayOut again from
    // inside itself.
    const QSignalBlocker blockHorz(HorzScrollBar), blockVert(VertScrollBar);
    HorzScrollBar->setGeometry(view.left(), view.bottom() + 1, view.width(), extent);
    HorzScrollBar->setRange(0, std::max(0, contentSize.width() - view.width()));
    HorzScrollBar->setPageStep(std::max(1, view.width()));
    HorzScrollBar->setVisible(horz);
    VertScrollBar->setGeometry(view.right() + 1, view.top(), extent, view.height());
    VertScrollBar->setRange(0, std::max(0, contentSize.height() - view.height()));
    VertScrollBar->setPageStep(std::max(1, view.height()));
    VertScrollBar->setVisible(vert);
    corner_->setGeometry(view.right() + 1, view.bottom() + 1, extent, extent);
    corner_->setVisible(horz && vert);

    // Read after the ranges are set, so a value that the smaller content no longer allows has
    // already been cut.
    const QPoint scrolled(horz ? HorzScrollBar->value() : 0, vert ? VertScrollBar->value() : 0);
    // A picture smaller than the window (zoomed out) is centred in it; one
    // of the window's size fills it as always.
    const bool narrow = contentSize.width() < client.width();
    const bool low = contentSize.height() < client.height();
    const QPoint centred = Centring(contentSize, client.size());
    const QSize shown(narrow ? contentSize.width() : std::max(contentSize.width(), client.width()),
                      low ? contentSize.height() : std::max(contentSize.height(), client.height()));
    // Scrolling shifts the whole rectangle up and left, beyond the client area; the strip, frames
    // and bars lying above the picture hide what sticks out.
    LayOutClient(QRect(client.topLeft() + centred - scrolled, shown));
}

// Must not use the event, since ShowZoom passes null.
void TPreviewForm::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    Panel2->setGeometry(0, 0, w, StripHeight);
    btClose->move(w - 20, 4);
    // With a window 300 wide the close button is at 280; a percentage 40 wide makes right 232, so
    // that label covers 236 to 276 and the readout ends at 228. In a very narrow window the
    // readout's width stops at 0.
    const int right = ZoomLabel->isVisible() ? btClose->x() - 8 - ZoomLabel->width() : btClose->x();
    ZoomLabel->move(right + 4, 4);
    StatusLabel->resize(std::max(0, right - 4 - StatusLabel->x()), StatusLabel->height());
    Panel1->setGeometry(0, h - FrameWidth, w, FrameWidth);
    Panel3->setGeometry(0, StripHeight, FrameWidth, h - StripHeight - FrameWidth);
    Panel4->setGeometry(w - FrameWidth, StripHeight, FrameWidth, h - StripHeight - FrameWidth);
    LayOut();
}

// Esc without modifiers closes, Ctrl combinations zoom, and the scroll keys work only while their
// bar is visible; anything else goes on to QWidget. The table is built for each call because it
// holds this window's bars.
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
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                return ZoomIn();
            case Qt::Key_Minus:
                return ZoomOut();
            case Qt::Key_0:
                return ZoomToFit();
            case Qt::Key_1:
                return SetZoom(1);
            default:
                break;
        }
    }
    for (const auto& key : keys) {
        if (event->key() == key.Key && key.Bar->isVisible()) {
            // Uses the bar's own steps: ScrollStep for arrows, the visible extent LayOut set for
            // the page keys.
            key.Bar->triggerAction(key.Action);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TPreviewForm::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const QPoint at = event->position().toPoint();
        if (event->angleDelta().y() > 0) ZoomIn(at);
        if (event->angleDelta().y() < 0) ZoomOut(at);
        event->accept();
        return;
    }
    // The vertical bar goes first; when only the horizontal one is shown, the wheel scrolls
    // sideways.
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
    WatchPicture();
}

void TSPForm::ImageSMouseDown(QMouseEvent* event) {
    // Moves the panel by dragging the picture in it, apart from the scroll bars; the next LayOut
    // puts it back.
    DragChild(Panel5, ImageS, event);
}

void TSPForm::LayOutClient(const QRect& content) {
    Panel5->setGeometry(content);
    // The picture fills the panel inside its bevel, so the panel must have its new size first.
    ImageS->setGeometry(Panel5->ClientRect());
}

TRPForm::TRPForm() : TPreviewForm("RPForm", texts::ResultHeading, clBtnFace) {
    ImageR = new TImageControl(this, clBtnFace);
    ImageR->lower();
    WatchPicture();
    ImageR->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu = new QMenu(this);
    PopupMenu->addActions(
        MakeBackdropItems(PopupMenu, [this](TBackdrop backdrop) { SetBackdrop(backdrop); }));
    PopupMenu->addSeparator();
    PopupMenu->addAction(Tr(texts::ZoomFitItem), this, [this] { ZoomToFit(); });
    PopupMenu->addAction(Tr(texts::ZoomNaturalItem), this, [this] { SetZoom(1); });
    PopupMenu->addSeparator();
    ClearSelectionAction = PopupMenu->addAction(Tr(texts::ClearSelectionItem), this, [this] {
        if (ClearSelection) ClearSelection();
    });
    // A child of the picture control, so the band shares the coordinates of the mouse positions
    // Select works with.
    SelectionBand = new QRubberBand(QRubberBand::Rectangle, ImageR);
    SelectionBand->hide();
    connect(ImageR, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        // Selection and backdrop can change while the menu is closed, so its state is set at each
        // opening.
        ClearSelectionAction->setEnabled(HasSelection && HasSelection());
        CheckBackdropItem(PopupMenu->actions(), Backdrop());
        PopupMenu->popup(ImageR->mapToGlobal(pos));
    });

    if (const auto memory = OpenWindowSettings()) {
        if (const auto backdrop = RecalledBackdrop(*memory, memory::Backdrop)) {
            // Goes straight to the control: SetBackdrop would write the value just read back to
            // the settings.
            ImageR->SetBackdrop(*backdrop);
        }
    }
}

void TRPForm::SetBackdrop(TBackdrop backdrop) {
    ImageR->SetBackdrop(backdrop);
    if (const auto memory = OpenWindowSettings())
        RememberBackdrop(*memory, memory::Backdrop, backdrop);
}

void TRPForm::ReleasePicture() {
    // The source it would compare with too.
    SetCompareSource(nullptr);
    TPreviewForm::ReleasePicture();
}

// Keeps only the function; the picture itself is fetched at the first comparison. Clearing
// compareReady_ makes that happen anew for a new source, and the window goes back to showing the
// result.
void TRPForm::SetCompareSource(std::function<void(TPicture&)> source) {
    compareSource_ = std::move(source);
    compareReady_ = false;
    SetComparing(false);
}

void TRPForm::SetComparing(bool comparing) {
    if (comparing && !compareReady_ && compareSource_) {
        compareSource_(ImageR->Alternate());
        ImageR->AlternateChanged();
        compareReady_ = true;
    }
    // A source that delivered no graphic leaves the result on show instead of an empty picture.
    ImageR->SetShowAlternate(comparing && ImageR->Alternate().Graphic() != nullptr);
    RefreshReadout();
}

void TRPForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // A held Space repeats; only the first press starts comparing, but the repeats are
        // swallowed as well.
        if (!event->isAutoRepeat()) SetComparing(true);
        return;
    }
    // Esc clears the selection first; the next one closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && HasSelection &&
        HasSelection() && ClearSelection) {
        ClearSelection();
        return;
    }
    TPreviewForm::keyPressEvent(event);
}

void TRPForm::keyReleaseEvent(QKeyEvent* event) {
    // Modifiers are not checked here, unlike on the press: comparing must end even if Shift or
    // Ctrl went down while Space was held.
    if (event->key() == Qt::Key_Space) {
        if (!event->isAutoRepeat()) SetComparing(false);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// Select comes before Pan because both start with the left button, and only Select looks at the
// modifiers. What either one takes stops here, so the readout rests during a drag.
bool TRPForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ImageR) {
        const auto type = event->type();
        const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                           type == QEvent::MouseButtonRelease;
        if (mouse && Select(static_cast<QMouseEvent*>(event))) return true;
        if (mouse && Pan(static_cast<QMouseEvent*>(event))) return true;
    }
    return TPreviewForm::eventFilter(watched, event);
}

// A left press with Shift or Ctrl starts a selection if there is a picture; selectFrom_ being set
// means one is running. The modifiers count only at the press. Returns true for events that belong
// to the selection.
bool TRPForm::Select(QMouseEvent* mouse) {
    switch (mouse->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() != Qt::LeftButton ||
                !(mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) ||
                ImageR->Picture().Graphic() == nullptr)
                break;
            selectFrom_ = mouse->position().toPoint();
            SelectionBand->setGeometry(QRect(*selectFrom_, QSize()));
            SelectionBand->show();
            return true;
        case QEvent::MouseMove:
            if (!selectFrom_) break;
            SelectionBand->setGeometry(
                QRect(*selectFrom_, mouse->position().toPoint()).normalized());
            return true;
        case QEvent::MouseButtonRelease: {
            if (!selectFrom_) break;
            const QPoint from = *selectFrom_, to = mouse->position().toPoint();
            // The drag is ended before SelectionMade runs, so whatever that callback changes meets
            // no half-finished selection.
            selectFrom_.reset();
            SelectionBand->hide();
            // The pixels the dragged rectangle touches, within the picture.
            const double zoom = Zoom();
            // Rounded outwards: at zoom 4 a drag from x 5 to 14 gives left 1 and right 4, that is
            // pixels 1 to 3. The right - 1 below is needed because a QRect made of two points
            // includes both.
            const int left = int(std::floor(std::min(from.x(), to.x()) / zoom));
            const int top = int(std::floor(std::min(from.y(), to.y()) / zoom));
            const int right = int(std::ceil(std::max(from.x(), to.x()) / zoom));
            const int bottom = int(std::ceil(std::max(from.y(), to.y()) / zoom));
            const QRect picture(0, 0, ImageR->Picture().Width(), ImageR->Picture().Height());
            const QRect chosen =
                QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(picture);
            // A click without a drag selects nothing.
            if (from != to && !chosen.isEmpty() && SelectionMade) SelectionMade(chosen);
            return true;
        }
        default:
            break;
    }
    return false;
}

bool TRPForm::Pan(QMouseEvent* mouse) {
    switch (mouse->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::MiddleButton) break;
            // Keeps the mouse position and the scroll position of the press. Global coordinates
            // are needed because the picture control itself moves while panning.
            pan_.emplace(mouse->globalPosition().toPoint(), ScrollPosition());
            ImageR->setCursor(Qt::ClosedHandCursor);
            return true;
        case QEvent::MouseMove:
            if (!pan_) break;
            {
                // Always reckoned from the press, so no error adds up: pressed at 500 with scroll
                // 100, a mouse at 470 gives 130. The bars cut values outside their range, which
                // holds a picture without bars still.
                const QPoint to = pan_->second - (mouse->globalPosition().toPoint() - pan_->first);
                HorzScrollBar->setValue(to.x());
                VertScrollBar->setValue(to.y());
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (!pan_) break;
            pan_.reset();
            ImageR->unsetCursor();
            return true;
        default:
            break;
    }
    return false;
}

void TRPForm::LayOutClient(const QRect& content) {
    ImageR->setGeometry(content);
}

}  // namespace clarovex
