/*
 * Draws a horizontal slider and turns keys, thumb drags and presses beside the thumb into values.
 * They all go through SetValue, which clamps, repaints and emits Change; Changed follows when the
 * interaction ends. A press stores its mode in tracking_, which the move and release handlers
 * read. Beside the thumb, a timer repeats RulerStep towards the held point. PositionOf and ValueAt
 * convert between values and pixels on the same track, so drawing and hit testing agree.
 */
#include "app/ui/jvx_slider.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/ui/controls.h"

namespace clarovex {

namespace {

constexpr int ThumbWidth = 11;
constexpr int ThumbHeight = 19;
constexpr int Margin = 4;  // between the widget's edge and the thumb at either end

// Floor division that also rounds negative values down.
int FloorDiv(int a, int b) {
    // C++ division rounds towards zero, so one is taken off when there is a remainder and the
    // signs differ: -7 / 10 gives 0 and becomes -1, while -20 / 10 stays -2. The divisor must not
    // be zero.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

TJvxSlider::TJvxSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    repeat_.setInterval(RepeatInterval);
    connect(&repeat_, &QTimer::timeout, this, [this] {
        // Once the thumb covers the held point the repeats end, but tracking_ stays set, so the
        // release still emits Changed.
        if (!RulerStep()) repeat_.stop();
    });
}

void TJvxSlider::SetHueScale(bool hueScale) {
    hueScale_ = hueScale;
    update();
}

void TJvxSlider::SetRange(int minValue, int maxValue) {
    minValue_ = minValue;
    // An inverted range collapses to minValue, since std::clamp requires its low bound not to
    // exceed the high one.
    maxValue_ = std::max(minValue, maxValue);
    SetValue(value_);
}

void TJvxSlider::SetValue(int value) {
    value = std::clamp(value, minValue_, maxValue_);
    // Stopping here on an equal value keeps Change for real changes, and a handler that sets the
    // same value again does not loop.
    if (value == value_) return;
    value_ = value;
    update();
    emit Change();
}

int TJvxSlider::StepUp() const {
    // With an increment of 10, both 20 and 25 go to 30. The cap may leave the value on a maximum
    // that is no multiple.
    return std::min(maxValue_, (FloorDiv(value_, increment_) + 1) * increment_);
}

// With an increment of 10, 25 gives FloorDiv(-25, 10) = -3 and so 20, while 20 gives -2 and so 10.
int TJvxSlider::StepDown() const {
    // The multiple below: ceil(value / step) - 1 steps.
    return std::max(minValue_, -(FloorDiv(-value_, increment_) + 1) * increment_);
}

// The track runs between the thumb's centre positions, not its edges: it starts at 4 + 5 = 9, and
// in a widget 347 wide it ends at 337.
int TJvxSlider::TrackLeft() const {
    return Margin + ThumbWidth / 2;
}
int TJvxSlider::TrackRight() const {
    return width() - 1 - Margin - ThumbWidth / 2;
}

int TJvxSlider::PositionOf(int value) const {
    const int span = maxValue_ - minValue_;
    // A range of one value would otherwise divide by zero below.
    if (span == 0) return TrackLeft();
    return TrackLeft() + static_cast<int>(std::lround(static_cast<double>(value - minValue_) *
                                                      (TrackRight() - TrackLeft()) / span));
}

int TJvxSlider::ValueAt(int x) const {
    const int track = TrackRight() - TrackLeft();
    // A widget too narrow for the thumb and its margins has no track to divide by.
    if (track <= 0) return minValue_;
    const double v =
        minValue_ + static_cast<double>(x - TrackLeft()) * (maxValue_ - minValue_) / track;
    // A drag can carry the pointer past either end of the track, so the result is clamped.
    return std::clamp(static_cast<int>(std::lround(v)), minValue_, maxValue_);
}

QRect TJvxSlider::ThumbRect() const {
    const int centre = PositionOf(value_);
    return QRect(centre - ThumbWidth / 2, (height() - ThumbHeight) / 2, ThumbWidth, ThumbHeight);
}

bool TJvxSlider::RulerStep() {
    const QRect thumb = ThumbRect();
    if (rulerX_ < thumb.left()) {
        SetValue(StepDown());
    } else if (rulerX_ > thumb.right()) {
        SetValue(StepUp());
    } else {
        return false;
    }
    return true;
}

void TJvxSlider::keyPressEvent(QKeyEvent* event) {
    int target;
    switch (event->key()) {
        case Qt::Key_Home:
            target = minValue_;
            break;
        case Qt::Key_End:
            target = maxValue_;
            break;
        case Qt::Key_Left:
        case Qt::Key_Down:
            target = StepDown();
            break;
        case Qt::Key_Right:
        case Qt::Key_Up:
            target = StepUp();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // Holds the flag up for the rest of the function, so InKeyStep() is true in the handlers of
    // both Change and Changed. Keys that are not handled have returned before this.
    struct TKeyStep {
        bool& Flag;
        explicit TKeyStep(bool& flag) : Flag(flag) { Flag = true; }
        ~TKeyStep() { Flag = false; }
    } keyStep(inKeyStep_);
    SetValue(target);
    emit Changed();
}

void TJvxSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || tracking_ != TTracking::tkNone) return;
    setFocus(Qt::MouseFocusReason);
    const int x = event->position().toPoint().x();
    const QRect thumb = ThumbRect();
    if (x >= thumb.left() && x <= thumb.right()) {
        tracking_ = TTracking::tkThumb;
        // Remembers where the thumb was gripped: pressed 3 pixels right of its centre, every move
        // subtracts 3, so the thumb does not jump under the pointer.
        dragOffset_ = x - PositionOf(value_);
    } else {
        tracking_ = TTracking::tkRuler;
        rulerX_ = x;
        // The first step is taken at once, because the timer fires only after a full interval.
        RulerStep();
        repeat_.start();
    }
}

void TJvxSlider::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    if (tracking_ == TTracking::tkThumb) {
        SetValue(ValueAt(x - dragOffset_));
    } else if (tracking_ == TTracking::tkRuler) {
        // Only the target moves here; the steps are left to the timer.
        rulerX_ = x;
    }
}

void TJvxSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || tracking_ == TTracking::tkNone) return;
    repeat_.stop();
    // Cleared before the signal, so a handler of Changed already sees Tracking() as false.
    tracking_ = TTracking::tkNone;
    emit Changed();
}

void TJvxSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int mid = height() / 2;
    // Ruler: a sunken groove with a tick under every increment.
    const QRect groove(TrackLeft() - 2, mid - 2, TrackRight() - TrackLeft() + 5, 4);
    if (hueScale_) {
        // Each value's place shows its hue (hues repeat past 360).
        QLinearGradient hues(PositionOf(minValue_), 0, PositionOf(maxValue_), 0);
        const int span = std::max(1, maxValue_ - minValue_);
        // The gradient blends plainly between its stops, so hues need many of them: a range of 0
        // to 360 gets one every 10.
        for (int v = minValue_; v <= maxValue_; v += std::max(1, span / 36)) {
            hues.setColorAt(double(v - minValue_) / span, QColor::fromHsv(v % 360, 255, 255));
        }
        // The loop can step over the maximum: a span of 350 goes by 9 and ends at 342. The end
        // stop is therefore set separately.
        hues.setColorAt(1, QColor::fromHsv(maxValue_ % 360, 255, 255));
        painter.fillRect(groove, hues);
    } else {
        painter.fillRect(groove, QColor(255, 255, 255));
    }
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(groove.topLeft(), groove.topRight());
    painter.drawLine(groove.topLeft(), groove.bottomLeft());
    painter.setPen(QColor(64, 64, 64));
    painter.drawLine(groove.left() + 1, groove.top() + 1, groove.right() - 1, groove.top() + 1);
    painter.setPen(QColor(128, 128, 128));
    // An increment of zero would keep the loop below from ending.
    if (increment_ > 0) {
        for (int v = minValue_; v <= maxValue_; v += increment_) {
            const int x = PositionOf(v);
            painter.drawLine(x, mid + ThumbHeight / 2 + 1, x, mid + ThumbHeight / 2 + 3);
        }
        // The maximum gets its tick even when the increments from the minimum do not land on it.
        const int x = PositionOf(maxValue_);
        painter.drawLine(x, mid + ThumbHeight / 2 + 1, x, mid + ThumbHeight / 2 + 3);
    }
    // Thumb: a raised block pointing down.
    const QRect t = ThumbRect();
    const QPolygon thumb({t.topLeft(), t.topRight(), QPoint(t.right(), t.bottom() - 4),
                          QPoint(t.center().x(), t.bottom()), QPoint(t.left(), t.bottom() - 4)});
    painter.setBrush(QColor(240, 240, 240));
    painter.setPen(QColor(96, 96, 96));
    painter.drawPolygon(thumb);
    painter.setPen(Qt::white);
    painter.drawLine(t.left() + 1, t.top() + 1, t.right() - 1, t.top() + 1);
    painter.drawLine(t.left() + 1, t.top() + 1, t.left() + 1, t.bottom() - 5);
    if (hasFocus()) DrawFocusRect(painter, rect());
}

}  // namespace clarovex
