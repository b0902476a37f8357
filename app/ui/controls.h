// The small set of controls the windows are made of, over Qt Widgets: panels
// with bevels and captions, image controls that paint a picture through its
// own Draw, flat glyph buttons, gradient push buttons, and window dragging.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/colors.h"
#include "platform/picture.h"

class QMouseEvent;
class QPainter;
class QWindow;

namespace clarovex {

// Colours the windows use.
inline constexpr TColor WindowColor = 12644341;        // main window (245, 239, 192)
inline constexpr TColor StripColor = 11696987;         // title strips and frames (91, 123, 178)
inline constexpr TColor PreviewPanelColor = 11389395;  // preview panels (211, 201, 173)

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// A Cyrillic-capable sans standing in for the 8-point fonts of the layout:
// Liberation Sans has the metrics of the common 8-point sans fonts, so the
// captions fit the controls they were measured for.
QFont UiFont(bool bold = false);

// Draws the picture through its graphic's Draw onto a bitmap filled with the
// background colour (so transparent parts show it), at natural size from the
// top-left corner, cut to width x height. Null image for an empty picture.
QImage RenderPicture(const TPicture& picture, TColor background, int width, int height);
// A 24-bit bitmap as a QImage (a copy).
QImage BitmapToImage(const TBitmap& bitmap);
// Qt name filters from a "description|pattern;pattern|..." filter. Patterns
// match regardless of case, as the file names they stand for did where the
// filters were written; the description is shown as given.
QStringList QtNameFilters(const char* filter);

// Enter and Return click the button, as Space does.
void ClickOnEnter(QAbstractButton* button);

// The dotted rectangle that shows the keyboard focus.
void DrawFocusRect(QPainter& painter, const QRect& rect, const QColor& color = Qt::black);

// Runs handler on every press of any mouse button on the widget.
void OnMouseDown(QWidget* widget, std::function<void(QMouseEvent*)> handler);

// Asks the window system to move the window with the mouse; false where it
// cannot (no window manager, offscreen).
using TSystemMove = std::function<bool(QWindow*)>;
bool StartSystemMove(QWindow* window);

// Moves a top-level window with the mouse from the press on until the
// release of that button. The window system's move follows button 1 only,
// so it serves the left button, asked for at the first move of the pointer
// (a release before it ends the move unstarted); for the other buttons, and
// where the window system cannot move it, we follow the mouse ourselves.
void DragWindow(QWidget* window, QWidget* pressed, QMouseEvent* press,
                const TSystemMove& systemMove = StartSystemMove);
// Asks the window system to resize the window by the edges with the mouse;
// false where it cannot.
using TSystemResize = std::function<bool(QWindow*, Qt::Edges)>;
bool StartSystemResize(QWindow* window, Qt::Edges edges);
// Resizes a top-level window by its right and bottom edges with the mouse
// from the press on until the release, inside the screen and no smaller
// than `minimum`; the window system's resize for the left button, asked for
// at the first move of the pointer.
void ResizeWindow(QWidget* window, QWidget* pressed, QMouseEvent* press, Qt::Edges edges,
                  QSize minimum, const TSystemResize& systemResize = StartSystemResize);
// Moves a child widget inside its parent with the mouse until the release.
void DragChild(QWidget* child, QWidget* pressed, QMouseEvent* press);

enum class TBevel { bvNone, bvFrame, bvRaised };

// A panel: a filled rectangle with an optional bevel and a centred caption.
// bvFrame is a lowered outer and raised inner bevel (2 pixels), bvRaised one
// raised pixel.
class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent, TColor color = WindowColor, TBevel bevel = TBevel::bvNone);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    TBevel Bevel() const { return bevel_; }
    // The rectangle inside the bevel.
    QRect ClientRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TColor color_;
    TBevel bevel_;
    QString caption_;
};

// How the main window's previews show their pictures.
enum class TPreviewMode { pmNatural, pmFitted };

// What shows through the transparent parts of a picture.
enum class TBackdrop { bdWindow, bdCheckerboard, bdWhite, bdBlack };

// The image control: holds a picture and paints it at natural size from the
// top-left corner, over the colour of what lies behind it. Previews can show
// it fitted instead (the whole picture, aspect kept, centred, at device
// pixels); preview windows can zoom it (nearest neighbour above 100%,
// smooth below), show it over another backdrop, and show a second picture
// in its place (compare).
class TImageControl : public QWidget {
    Q_OBJECT
public:
    TImageControl(QWidget* parent, TColor background);
    ~TImageControl() override;
    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }
    // To be called after the picture has been changed; raises the picture's
    // drawing errors.
    void PictureChanged();
    // What is painted now (the picture over the background, cut to the
    // control); at natural size and 100% the picture's part that shows, else
    // the whole control at device pixels.
    QImage Shown();

    TPreviewMode Mode() const { return mode_; }
    void SetMode(TPreviewMode mode);
    // Fitted: the size of the image the picture stands for when it is a
    // smaller copy of it; empty: the picture's own.
    void SetFullSize(QSize size);
    // Fitted: drawn in place of the picture (a small copy of it made
    // elsewhere); null: the picture itself.
    void SetFittedImage(QImage image);

    double Zoom() const { return zoom_; }
    void SetZoom(double zoom);
    TBackdrop Backdrop() const { return backdrop_; }
    void SetBackdrop(TBackdrop backdrop);
    // A second picture, shown in place of the first while ShowAlternate is on.
    TPicture& Alternate() { return alternate_; }
    void AlternateChanged();
    bool ShowsAlternate() const { return showAlternate_; }
    void SetShowAlternate(bool show);
    // The colour of the shown picture's pixel (its own coordinates) with its
    // opacity; nothing outside it.
    std::optional<QColor> PixelOf(QPoint picturePoint);

signals:
    void DoubleClicked();

protected:
    // Also the focus, for the previews that carry a context menu.
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct TRendered;
    TPicture& Active() { return showAlternate_ ? alternate_ : picture_; }
    TRendered& ActiveRender();
    void Invalidate(TRendered& rendered);
    // The picture drawn over the backdrop's colour (or with its transparency
    // for the checkerboard), cut to `clip`.
    const QImage& Base(QSize clip);
    const QImage& Transparent();
    void PaintContent(QPainter& painter, const QRect& exposed);
    bool Legacy() const;

    TPicture picture_;
    TPicture alternate_;
    TColor background_;
    TPreviewMode mode_ = TPreviewMode::pmNatural;
    QSize fullSize_;
    QImage fittedImage_;
    double zoom_ = 1;
    TBackdrop backdrop_ = TBackdrop::bdWindow;
    bool showAlternate_ = false;
    std::unique_ptr<TRendered> rendered_, renderedAlternate_;
};

// The means of the image's 2 x 2 blocks (an odd last row or column left
// out), premultiplied ARGB: a zoom's reduced copy.
QImage HalvedImage(const QImage& image);
// The image smoothly scaled down to `size`, from the smallest of its halves
// at least that large; `halves` keeps those made (the image's, in order)
// for the next size.
QImage ReducedImage(const QImage& image, QSize size, std::vector<QImage>& halves);

// The checkerboard that stands for transparency, in logical pixels.
void PaintCheckerboard(QPainter& painter, const QRect& rect);

// A glyph drawn for a device pixel ratio: 16 x 16 logical pixels, sharp at 200%.
using TGlyph = QPixmap (*)(qreal dpr);

// Flat speed button showing a 16 x 16 glyph; transparent until the mouse is over it.
class TSpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    TSpeedButton(QWidget* parent, TGlyph glyph);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    TGlyph glyph_;
    QPixmap drawn_;  // the glyph at the last device pixel ratio
    bool hot_ = false;
};

// Glyphs of the title strips: a white X, a white bar in the lower half, and
// three white slider rails (the settings panel).
QPixmap CloseGlyph(qreal dpr = 1);
QPixmap MinimizeGlyph(qreal dpr = 1);
QPixmap OptionsGlyph(qreal dpr = 1);
// The window icon: a 30 x 30 grid of small squares shading from yellow-green
// to blue, drawn `scale` times larger.
QImage FormIconImage(int scale = 1);
// The icon at 21 x 21 logical pixels for the device pixel ratio.
QPixmap FormIconPixmap(qreal dpr);

// Gradient push button: vertical gradient, 2-pixel border, centred caption.
class TJvNavPanelButtonEx : public QAbstractButton {
    Q_OBJECT
public:
    TJvNavPanelButtonEx(QWidget* parent, const QString& caption);
    TColor BorderColor = 1930151;
    TColor FromColor = 15133934, ToColor = 12636374;
    TColor HotFromColor = 16382715, HotToColor = 15594748;
    TColor PressedColor = 12636374;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool hot_ = false;
};

// A label with the layout's font and colour, sized to its text.
QLabel* MakeLabel(QWidget* parent, int left, int top, const QString& text, TColor color = clBlack,
                  bool bold = false);

}  // namespace clarovex
