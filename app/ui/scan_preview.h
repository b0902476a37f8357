// The preview of the Scan dialog: the whole bed scanned at a low resolution,
// on which the user drags the rectangle the scan is to take.
#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

namespace clarovex {

class TScanPreview final : public QWidget {
    Q_OBJECT
public:
    explicit TScanPreview(QWidget* parent);

    // A new preview drops the rectangle chosen on the last one; a null image
    // empties the view.
    void SetImage(const QImage& image);
    const QImage& Image() const { return image_; }
    // Whether a rectangle can be dragged (the device has an area to choose).
    void SetChoosable(bool choosable);

    // The chosen rectangle in the preview's pixels, inside the image; empty
    // when none is chosen (the whole bed).
    QRectF Selection() const { return selection_; }
    void ClearSelection();

    // Where the image is drawn in the widget (fitted, centred).
    QRectF ImageRect() const;

    QSize sizeHint() const override { return {360, 360}; }

signals:
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A point of the widget in the image's pixels, kept inside the image.
    QPointF ToImage(QPointF point) const;
    void Drag(QPointF to);

    QImage image_;
    QRectF selection_;
    QPointF anchor_;
    bool dragging_ = false;
    bool choosable_ = true;
};

}  // namespace clarovex
