// The two preview windows: the source (SPForm) and the result (RPForm) at
// full size, each borderless with the main window's self-drawn frame. They
// are created hidden, shown on request, and only hidden by their close button.
// Both are inspectors too: they zoom (Ctrl + wheel, Ctrl++ / Ctrl+- / Ctrl+0
// fit / Ctrl+1 natural size), and their title strip reads out the pixel
// under the mouse; the result window pans by dragging, shows the result over
// a backdrop of the user's choice and the source in its place while Space
// is held.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QRubberBand>
#include <QScrollBar>
#include <QSettings>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/ui/controls.h"

namespace clarovex {

// The backdrop items of a menu (checkable, one at a time), each calling `choose`.
QList<QAction*> MakeBackdropItems(QObject* parent, const std::function<void(TBackdrop)>& choose);
// Ticks the item of the backdrop.
void CheckBackdropItem(const QList<QAction*>& items, TBackdrop backdrop);
// A backdrop remembered under the key, by its name.
std::optional<TBackdrop> RecalledBackdrop(QSettings& memory, const char* key);
void RememberBackdrop(QSettings& memory, const char* key, TBackdrop backdrop);

class TPreviewForm : public QWidget {
    Q_OBJECT
public:
    // Shows a copy of the picture at natural size in a window of the
    // picture's size + 6 by + 25, its top-left corner 30 pixels right of and
    // below the given point. The window stays inside the screen's available
    // area: it moves back from the edges, and a picture larger than the area
    // opens fitted into the window, whole and centred (zoomed in, it scrolls).
    void ShowPicture(const TPicture& picture, QPoint mainTopLeft);
    // Shows another picture in the window as it is now: its place, size,
    // zoom and scrolling kept (the scrolling within the new picture).
    void ReplacePicture(std::unique_ptr<TGraphic> graphic);
    // The picture control of the window.
    virtual TImageControl* Picture() = 0;
    // Lets go of the picture and all made from it (a hidden window's, when
    // another source is opened); the next ShowPicture gives it a new one.
    virtual void ReleasePicture();

    // Dragging the right or bottom frame resizes the window within the
    // screen, down to this size; the last CornerGrip pixels of the bottom
    // frame resize both ways.
    static constexpr QSize MinimumSize{120, 60};
    static constexpr int CornerGrip = 16;

    // Zoom steps, from 1/16 to 16 times (6.25% to 1600%).
    static constexpr double MinZoom = 1.0 / 16, MaxZoom = 16;
    double Zoom() const { return zoom_; }
    // Zooms keeping the picture's point under `anchor` (a point of the
    // window) where it is; the window's centre when not given.
    void SetZoom(double zoom, std::optional<QPoint> anchor = std::nullopt);
    void ZoomIn(std::optional<QPoint> anchor = std::nullopt);
    void ZoomOut(std::optional<QPoint> anchor = std::nullopt);
    // The whole picture in the window (never above 100%).
    void ZoomToFit();
    QPoint ScrollPosition() const;

    // The pixel under the mouse, in the title strip: place, RGB, and hue and
    // value in the units of the hue and brightness sliders.
    QLabel* StatusLabel;
    // The readout of a pixel of the colour (its alpha 0: transparent).
    static QString PixelReadout(QPoint at, const QColor& color);

    TPanel* Panel2;  // title strip
    QLabel* Label1;
    // The zoom, beside the close button, while it is not 100%.
    QLabel* ZoomLabel;
    TSpeedButton* btClose;
    TPanel* Panel3;  // left frame
    TPanel* Panel4;  // right frame
    TPanel* Panel1;  // bottom frame
    // Shown only while the picture is wider or higher than the window.
    QScrollBar* HorzScrollBar;
    QScrollBar* VertScrollBar;

    void btCloseClick();
    void Panel2MouseDown(QMouseEvent* event);

protected:
    TPreviewForm(const char* objectName, const char* title, TColor color);
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    // Esc closes; the arrow and page keys scroll.
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Called once the picture control exists.
    void WatchPicture();
    // Reads out the picture's pixel at a point of the picture control.
    void ShowReadout(QPoint controlPoint);
    // The readout again for the pixel now under the mouse (after a zoom, or
    // a new picture), while there is one.
    void RefreshReadout();
    void ShowZoom();
    // Lays out what shows the picture: `content` is the rectangle it takes
    // at full size, moved by the scrolling (its top-left is the client's
    // while nothing is scrolled).
    virtual void LayOutClient(const QRect& content) = 0;

private:
    QRect ClientRect() const;
    // Scroll bars for the client area and the content size, then the content.
    void LayOut();

    // The content at the zoom (at 100% the client's size had the window its full size).
    QSize ContentSize() const;
    // Where content of that size starts in a client area of that size: centred
    // along each side it is shorter than.
    static QPoint Centring(QSize content, QSize client);

    TColor color_;
    QSize contentSize_;  // the client's size had the window its full size
    TPanel* corner_;     // between the two scroll bars
    double zoom_ = 1;
};

class TSPForm final : public TPreviewForm {
    Q_OBJECT
public:
    TSPForm();
    TImageControl* Picture() override { return ImageS; }

    TPanel* Panel5;  // white panel holding the picture; can be pushed around
    TImageControl* ImageS;

    void ImageSMouseDown(QMouseEvent* event);

protected:
    void LayOutClient(const QRect& content) override;
};

class TRPForm final : public TPreviewForm {
    Q_OBJECT
public:
    TRPForm();
    TImageControl* Picture() override { return ImageR; }

    TImageControl* ImageR;
    // Backdrops, zoom to fit and natural size (on the picture's context menu).
    QMenu* PopupMenu;

    // What Space shows in place of the result: the source, made when first
    // asked for after each ShowPicture.
    void SetCompareSource(std::function<void(TPicture&)> source);
    void ReleasePicture() override;
    TBackdrop Backdrop() const { return ImageR->Backdrop(); }
    // Remembered for the next run.
    void SetBackdrop(TBackdrop backdrop);
    // Space held: the source in the result's place.
    void SetComparing(bool comparing);

    // A selection: a rectangle dragged over the picture with Shift or Ctrl
    // held (the plain drag pans), given in the picture's pixels, clipped to it.
    std::function<void(QRect)> SelectionMade;
    // Whether there is a selection, and clearing it (Esc, then the window
    // closes on the next Esc; or the menu's item).
    std::function<bool()> HasSelection;
    std::function<void()> ClearSelection;
    QAction* ClearSelectionAction;
    // The rectangle while it is dragged.
    QRubberBand* SelectionBand;

protected:
    void LayOutClient(const QRect& content) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Dragging with the left or middle button scrolls; true when it took the event.
    bool Pan(QMouseEvent* mouse);
    // Dragging with the left button and Shift or Ctrl selects; true when it took the event.
    bool Select(QMouseEvent* mouse);

    std::function<void(TPicture&)> compareSource_;
    bool compareReady_ = false;
    // Dragging the picture: where it was pressed and the scroll position then.
    std::optional<std::pair<QPoint, QPoint>> pan_;
    // Selecting: where the button was pressed, in the picture control.
    std::optional<QPoint> selectFrom_;
};

}  // namespace clarovex
