// The two preview windows: the source (SPForm) and the result (RPForm) at
// full size, each borderless with the main window's self-drawn frame. They
// are created hidden, shown on request, and only hidden by their close button.
#pragma once

#include <QLabel>
#include <QScrollBar>
#include <QWidget>

#include "app/ui/controls.h"

namespace clarovex {

class TPreviewForm : public QWidget {
    Q_OBJECT
public:
    // Shows a copy of the picture at natural size in a window of the
    // picture's size + 6 by + 25, its top-left corner 30 pixels right of and
    // below the given point. The window stays inside the screen's available
    // area: it moves back from the edges, and a picture larger than the area
    // scrolls.
    void ShowPicture(const TPicture& picture, QPoint mainTopLeft);
    // The picture control of the window.
    virtual TImageControl* Picture() = 0;

    TPanel* Panel2;  // title strip
    QLabel* Label1;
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
    // Lays out what shows the picture: `content` is the rectangle it takes
    // at full size, moved by the scrolling (its top-left is the client's
    // while nothing is scrolled).
    virtual void LayOutClient(const QRect& content) = 0;

private:
    QRect ClientRect() const;
    // Scroll bars for the client area and the content size, then the content.
    void LayOut();

    TColor color_;
    QSize contentSize_;  // the client's size had the window its full size
    TPanel* corner_;     // between the two scroll bars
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

protected:
    void LayOutClient(const QRect& content) override;
};

}  // namespace clarovex
