/*
 * Shows a scanned image fitted and centred in the widget and lets the left button drag a rectangle
 * over it. A press stores the anchor in widget coordinates; moves and the release go through Drag,
 * which converts both corners to image pixels, so the stored selection does not depend on the
 * widget's size. Painting maps it back to the widget.
 */
#include "app/ui/scan_preview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace clarovex {

namespace {

// A drag shorter than this (screen pixels, either way) is a click: it drops
// the rectangle.
constexpr double SmallestDrag = 4;

}  // namespace

TScanPreview::TScanPreview(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

void TScanPreview::SetImage(const QImage& image) {
    image_ = image;
    // The new image is already in place when SelectionChanged goes out. ClearSelection returns
    // early when nothing was chosen, hence the update() that follows.
    ClearSelection();
    update();
}

void TScanPreview::SetChoosable(bool choosable) {
    choosable_ = choosable;
    if (!choosable) ClearSelection();
    setCursor(choosable ? Qt::CrossCursor : Qt::ArrowCursor);
}

void TScanPreview::ClearSelection() {
    // Reset before the early return, so that a drag under way ends even when it has chosen nothing
    // yet.
    dragging_ = false;
    if (selection_.isEmpty()) return;
    selection_ = QRectF();
    update();
    emit SelectionChanged();
}

QRectF TScanPreview::ImageRect() const {
    if (image_.isNull()) return {};
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
            fitted.height()};
}

// Undoes the fit: with an image 1000 pixels wide shown 500 wide from x = 50, widget x 300 gives
// (300 - 50) * 1000 / 500 = 500. It divides by the shown size, so the image must not be null.
QPointF TScanPreview::ToImage(QPointF point) const {
    const QRectF shown = ImageRect();
    const double x = (point.x() - shown.left()) * image_.width() / shown.width();
    const double y = (point.y() - shown.top()) * image_.height() / shown.height();
    return {std::clamp(x, 0.0, static_cast<double>(image_.width())),
            std::clamp(y, 0.0, static_cast<double>(image_.height()))};
}

void TScanPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    if (image_.isNull()) return;
    const QRectF shown = ImageRect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(shown, image_);
    if (selection_.isEmpty()) return;
    const double scale = shown.width() / image_.width();
    const QRectF chosen(shown.left() + selection_.left() * scale,
                        shown.top() + selection_.top() * scale, selection_.width() * scale,
                        selection_.height() * scale);
    // What stays outside the scan is dimmed.
    QPainterPath outside;
    // The path's default odd-even filling turns the inner rectangle into a hole, so the chosen
    // part keeps its brightness.
    outside.addRect(shown);
    outside.addRect(chosen);
    painter.fillPath(outside, QColor(0, 0, 0, 96));
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
    painter.drawRect(chosen);
}

void TScanPreview::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || image_.isNull() || !choosable_) return;
    dragging_ = true;
    anchor_ = event->position();
}

void TScanPreview::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) Drag(event->position());
}

void TScanPreview::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) return;
    Drag(event->position());
    dragging_ = false;
}

void TScanPreview::Drag(QPointF to) {
    const QPointF moved = to - anchor_;
    QRectF chosen;
    // Below the threshold both ways, chosen stays empty: a click, or a drag brought back to the
    // anchor, drops the rectangle.
    if (std::abs(moved.x()) >= SmallestDrag || std::abs(moved.y()) >= SmallestDrag)
        chosen = QRectF(ToImage(anchor_), ToImage(to)).normalized();
    if (chosen == selection_) return;
    selection_ = chosen;
    update();
    emit SelectionChanged();
}

}  // namespace clarovex
