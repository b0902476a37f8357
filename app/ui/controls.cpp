/*
 * Turns pictures into QImages and paints the window's panels, previews, buttons and glyphs. Event
 * filters, each a child of the widget it watches, add press handlers, clicks by Enter, and
 * dragging or resizing that lasts until the button is released. TImageControl keeps one cache of
 * drawings for its picture and one for the alternate: Base and Transparent fill the active one on
 * demand, and PaintContent chooses between them and scales. The cache cannot notice a changed
 * picture by itself, so PictureChanged or AlternateChanged has to follow every such change.
 */
#include "app/ui/controls.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/source_formats.h"
#include "app/ui/screen_conversion.h"
#include "app/ui/translations.h"
#include "app/ui/ui_texts.h"
#include "platform/bitmap.h"

namespace clarovex {

QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// The alpha of the QColor is dropped: a half-transparent red comes back as plain red.
TColor FromQColor(const QColor& color) {
    return RGB(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
               static_cast<uint8_t>(color.blue()));
}

// The size is set in pixels, so the density a screen reports does not change it: 8 * 96 / 72 =
// 10.67, taken as 11. The families are tried in the order given.
QFont UiFont(bool bold) {
    QFont font;
    font.setFamilies({"Liberation Sans", "DejaVu Sans", "Noto Sans"});
    // 8 points on the 96-dpi screens the layout was made for.
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

namespace {

// "*.jpg" -> "*.[jJ][pP][gG]"
QString CaseInsensitivePattern(const QString& pattern) {
    QString result;
    for (const QChar c : pattern) {
        // Digits, dots, the star and letters with a single case go through without brackets.
        if (c.isLetter() && c.toLower() != c.toUpper()) {
            result += '[';
            result += c.toLower();
            result += c.toUpper();
            result += ']';
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace

// The filter alternates descriptions and patterns, parted by '|'. "JPEG|*.jpg;*.jpeg" becomes one
// entry, the translated description followed by "(*.[jJ][pP][gG] *.[jJ][pP][eE][gG])". A last
// description with no pattern after it is left out.
QStringList QtNameFilters(const char* filter) {
    const QStringList parts = QString::fromUtf8(filter).split('|');
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            patterns << CaseInsensitivePattern(pattern);
        }
        // The dialog shows the description alone (HideNameFilterDetails): Qt
        // reads the patterns from the last parentheses.
        result << Tr(parts[i]) + " (" + patterns.join(' ') + ")";
    }
    return result;
}

// Format_BGR888 stores blue first, as ReadRowBGR delivers it, so no channels are swapped. Rows are
// addressed through scanLine because QImage pads them to a multiple of four bytes.
QImage BitmapToImage(const TBitmap& bitmap) {
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRowBGR(y, 0, bitmap.Width(), image.scanLine(y));
    }
    return image;
}

// Draws at natural size and cuts, without scaling: a 400 x 300 picture asked for at 200 x 500
// gives its left 200 x 300 pixels. A missing or empty graphic, or a size without area, gives a
// null image.
QImage RenderPicture(const TPicture& picture, TColor background, int width, int height) {
    TGraphic* graphic = picture.Graphic();
    if (graphic == nullptr || graphic->Empty()) return {};
    const int w = std::min(width, graphic->Width());
    const int h = std::min(height, graphic->Height());
    if (w <= 0 || h <= 0) return {};
    TBitmap bitmap;
    bitmap.Allocate(w, h, pf24bit);
    bitmap.Canvas().BrushColor = background;
    bitmap.Canvas().FillRect(Rect(0, 0, w, h));
    // The rectangle is the whole graphic's, not the bitmap's, so a smaller bitmap cuts the picture
    // instead of squeezing it.
    graphic->Draw(bitmap.Canvas(), Rect(0, 0, graphic->Width(), graphic->Height()));
    return BitmapToImage(bitmap);
}

namespace {

class TMouseDownFilter : public QObject {
public:
    TMouseDownFilter(QWidget* widget, std::function<void(QMouseEvent*)> handler)
        : QObject(widget), handler_(std::move(handler)) {}

protected:
    // The second press of a quick pair arrives as MouseButtonDblClick, so both types count and no
    // click is lost. Returning true keeps the press from the widget's own handlers.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            handler_(static_cast<QMouseEvent*>(event));
            return true;
        }
        return false;
    }

private:
    std::function<void(QMouseEvent*)> handler_;
};

// Follows the mouse from a press to the release of the pressed button. The
// pressed widget holds the mouse meanwhile, so its events carry the moves.
// A window system's move or resize is asked for at the first move of the
// pointer with the button held: asked for at the press, it would start after
// a release that came in the same batch of events (a click sent at once, as
// remote desktops send them) and follow the pointer until the next click.
class TPointerFollower : public QObject {
public:
    // The follower is a child of the pressed widget and goes with it at the latest. The target is
    // only watched through a QPointer, since it may be destroyed first. Positions are global
    // because the pressed widget may itself move under the pointer, which would shift local ones.
    TPointerFollower(QWidget* target, QWidget* pressed, QMouseEvent* press, bool askWindowSystem)
        : QObject(pressed),
          target_(target),
          button_(press->button()),
          startGlobal_(press->globalPosition().toPoint()),
          ask_(askWindowSystem) {
        pressed->installEventFilter(this);
    }

protected:
    // True when the window system took it over.
    virtual bool AskWindowSystem(QWindow& handle) = 0;
    // The pointer is `moved` from where it was pressed.
    virtual void Follow(QWidget& target, QPoint moved) = 0;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove && target_) {
            if (ask_) {
                // Cleared before asking, so the window system is asked once at most. If it
                // refuses, this move and the following ones are handled by Follow.
                ask_ = false;
                QWindow* handle = target_->windowHandle();
                if (handle != nullptr && AskWindowSystem(*handle)) {
                    // The window system follows the pointer from here to the release.
                    deleteLater();
                    return true;
                }
            }
            Follow(*target_,
                   static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - startGlobal_);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            // The release of another button is swallowed but does not end the following.
            // deleteLater is needed because the object is still inside its own event filter.
            if (static_cast<QMouseEvent*>(event)->button() == button_) deleteLater();
            return true;
        }
        return false;
    }

private:
    QPointer<QWidget> target_;
    Qt::MouseButton button_;
    QPoint startGlobal_;
    bool ask_;
};

// Moves the target keeping its offset to the pointer.
class TMouseFollower final : public TPointerFollower {
public:
    // The base is initialised before the members, so bool(systemMove) is read before the function
    // is moved away. An empty function means the window system is never asked.
    TMouseFollower(QWidget* target, QWidget* pressed, QMouseEvent* press, TSystemMove systemMove)
        : TPointerFollower(target, pressed, press, bool(systemMove)),
          startPos_(target->pos()),
          systemMove_(std::move(systemMove)) {}

protected:
    bool AskWindowSystem(QWindow& handle) override { return systemMove_(&handle); }
    void Follow(QWidget& target, QPoint moved) override { target.move(startPos_ + moved); }

private:
    QPoint startPos_;
    TSystemMove systemMove_;
};

// Resizes a top-level window by the edges, inside the screen's available
// area and no smaller than `minimum`.
class TWindowResizer final : public TPointerFollower {
public:
    TWindowResizer(QWidget* target, QWidget* pressed, QMouseEvent* press, Qt::Edges edges,
                   QSize minimum, TSystemResize systemResize)
        : TPointerFollower(target, pressed, press, bool(systemResize)),
          edges_(edges),
          minimum_(minimum),
          startSize_(target->size()),
          systemResize_(std::move(systemResize)) {}

protected:
    bool AskWindowSystem(QWindow& handle) override { return systemResize_(&handle, edges_); }
    // Only the right and bottom edges change the size here, always counted from the size at the
    // press, so rounding or limits do not add up over many moves.
    void Follow(QWidget& target, QPoint moved) override {
        QSize size = startSize_ + QSize(edges_ & Qt::RightEdge ? moved.x() : 0,
                                        edges_ & Qt::BottomEdge ? moved.y() : 0);
        if (const QScreen* screen = target.screen()) {
            const QRect area = screen->availableGeometry();
            // QRect::right() is the last pixel inside, hence the + 1: with an area ending at 1919
            // and the window at x = 1500, the width may reach 420.
            size = size.boundedTo(
                QSize(area.right() + 1 - target.x(), area.bottom() + 1 - target.y()));
        }
        // The minimum is applied last and so wins when the room left on the screen is smaller.
        target.resize(size.expandedTo(minimum_));
    }

private:
    Qt::Edges edges_;
    QSize minimum_;
    QSize startSize_;
    TSystemResize systemResize_;
};

// Enter and Return click the button, as Space does.
class TEnterClicks : public QObject {
public:
    explicit TEnterClicks(QAbstractButton* button) : QObject(button), button_(button) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The keypad's Enter carries KeypadModifier and still counts. With Ctrl, Shift or another
        // modifier the key goes on to the button and its parents.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        // Repeats of a held key are swallowed without a click, so holding Enter clicks once.
        if (!key->isAutoRepeat()) button_->click();
        return true;
    }

private:
    QAbstractButton* button_;
};

}  // namespace

// The filter belongs to the widget and is freed with it. Qt runs the filter installed last first,
// and this one consumes the press, so a second handler on the same widget takes the place of the
// first.
void OnMouseDown(QWidget* widget, std::function<void(QMouseEvent*)> handler) {
    widget->installEventFilter(new TMouseDownFilter(widget, std::move(handler)));
}

void ClickOnEnter(QAbstractButton* button) {
    button->installEventFilter(new TEnterClicks(button));
}

// With a pen one pixel wide, drawRect covers one pixel more than the rectangle's width and height;
// the adjustment keeps the dots inside rect. Save and restore leave the caller's pen and brush as
// they were.
void DrawFocusRect(QPainter& painter, const QRect& rect, const QColor& color) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1, Qt::DotLine));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

// False when the platform cannot do it; the follower then moves the window itself.
bool StartSystemMove(QWindow* window) {
    return window->startSystemMove();
}

// The follower is not kept here: the pressed widget owns it, and it deletes itself at the release.
// Only the left button is offered to the window system; for other buttons the empty function
// leaves the whole drag to the follower.
void DragWindow(QWidget* window, QWidget* pressed, QMouseEvent* press,
                const TSystemMove& systemMove) {
    new TMouseFollower(window, pressed, press,
                       press->button() == Qt::LeftButton ? systemMove : TSystemMove());
}

bool StartSystemResize(QWindow* window, Qt::Edges edges) {
    return window->startSystemResize(edges);
}

void ResizeWindow(QWidget* window, QWidget* pressed, QMouseEvent* press, Qt::Edges edges,
                  QSize minimum, const TSystemResize& systemResize) {
    new TWindowResizer(window, pressed, press, edges, minimum,
                       press->button() == Qt::LeftButton ? systemResize : TSystemResize());
}

// A child widget is moved inside its parent, so no window system move is passed. Its position is
// relative to the parent, but the pointer's offset added to it is the same in both systems.
void DragChild(QWidget* child, QWidget* pressed, QMouseEvent* press) {
    new TMouseFollower(child, pressed, press, {});
}

TPanel::TPanel(QWidget* parent, TColor color, TBevel bevel)
    : QWidget(parent), color_(color), bevel_(bevel) {}

void TPanel::SetColor(TColor color) {
    color_ = color;
    update();
}

void TPanel::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

// The inset equals the number of rings paintEvent draws: two for the frame, one for raised, none
// otherwise. A new bevel has to be added in both places.
QRect TPanel::ClientRect() const {
    const int inset = bevel_ == TBevel::bvFrame ? 2 : bevel_ == TBevel::bvRaised ? 1 : 0;
    return rect().adjusted(inset, inset, -inset, -inset);
}

namespace {

const QColor Highlight(255, 255, 255);
const QColor Shadow(128, 128, 128);

// One bevel ring: top and left in one colour, bottom and right in the other.
// Each line fills its logical pixel row or column: a pen would be centred on
// the pixel's edge above 100% and reach half a pixel into what the ring
// surrounds (a preview's picture covered it there).
void DrawBevel(QPainter& painter, const QRect& r, const QColor& topLeft,
               const QColor& bottomRight) {
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    // Drawn after the top and left lines, so the bottom left and top right corner pixels take the
    // bottomRight colour.
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

}  // namespace

void TPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(color_));
    // The outer ring is sunken and the inner one raised, which together look like a groove around
    // the panel.
    if (bevel_ == TBevel::bvFrame) {
        DrawBevel(painter, rect(), Shadow, Highlight);
        DrawBevel(painter, rect().adjusted(1, 1, -1, -1), Highlight, Shadow);
    } else if (bevel_ == TBevel::bvRaised) {
        DrawBevel(painter, rect(), Highlight, Shadow);
    }
    if (!caption_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(ClientRect(), Qt::AlignCenter, caption_);
    }
}

QImage HalvedImage(const QImage& image) {
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // An odd last column or row has no partner and is left out: 5 x 3 becomes 2 x 1.
    const int w = source.width() / 2, h = source.height() / 2;
    QImage half(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    // A side of one pixel has no pairs to average, so Qt scales instead, and the result keeps at
    // least one pixel on each side.
    if (w == 0 || h == 0) return source.scaled(half.size());
    // Premultiplied channels average as they are, two channels at a time in
    // 16-bit lanes; + 2 rounds the mean of four.
    constexpr quint32 Lanes = 0x00FF00FF, Round = 0x00020002;
    for (int y = 0; y < h; ++y) {
        const auto* top = reinterpret_cast<const quint32*>(source.constScanLine(2 * y));
        const auto* bottom = reinterpret_cast<const quint32*>(source.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<quint32*>(half.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 a = top[2 * x], b = top[2 * x + 1];
            const quint32 c = bottom[2 * x], d = bottom[2 * x + 1];
            // Every other byte gets 16 bits to itself. Four times 255 plus 2 is 1022, so a sum
            // cannot carry into the next lane. For 10, 10, 11 and 11 the sum is 44 with the
            // rounding, and a quarter of it is 11.
            const quint32 low = (a & Lanes) + (b & Lanes) + (c & Lanes) + (d & Lanes) + Round;
            // The other two channels, alpha among them, are shifted down before adding, since the
            // sum of the top byte would not fit at its old place.
            const quint32 high = ((a >> 8) & Lanes) + ((b >> 8) & Lanes) + ((c >> 8) & Lanes) +
                                 ((d >> 8) & Lanes) + Round;
            // The shift by 2 moves the low bits of the upper lane into the top of the lower one;
            // the mask removes them.
            out[x] = ((low >> 2) & Lanes) | (((high >> 2) & Lanes) << 8);
        }
    }
    return half;
}

// Halving continues while the next half is still at least as large as size. For 4000 x 3000 shown
// at 900 x 675 it makes 2000 x 1500 and 1000 x 750, then scales the latter. The smooth scaling
// thus never shrinks both sides by half or more. Both sides of size must be at least 1, or the
// loop would not end.
QImage ReducedImage(const QImage& image, QSize size, std::vector<QImage>& halves) {
    const QImage* from = &image;
    for (size_t level = 0; from->width() / 2 >= size.width() && from->height() / 2 >= size.height();
         ++level) {
        if (halves.size() == level) halves.push_back(HalvedImage(*from));
        // Set again after each push_back, which may move the vector's elements and leave the old
        // pointer dangling.
        from = &halves[level];
    }
    return from->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A default-made value is the empty cache, which is how Invalidate clears one. BaseClip and
// BaseColour record what Base was drawn for; the Scaled fields record the zoom, device ratio and
// kind of image behind Scaled.
struct TImageControl::TRendered {
    QImage Base;  // over BaseColour, cut to BaseClip
    QSize BaseClip;
    TColor BaseColour = clNone;
    bool BaseValid = false;
    QImage Transparent;  // the whole picture with its transparency
    bool TransparentValid = false;
    QImage Scaled;  // Base or Transparent at a zoom below 100%, device pixels
    // Base or Transparent halved again and again, made as zooms ask for
    // them: a zoom below 100% is scaled from the smallest at least its size.
    std::vector<QImage> Halves;
    bool HalvesTransparent = false;
    double ScaledZoom = 0;
    qreal ScaledDpr = 0;
    bool ScaledTransparent = false;
    bool Failed = false;  // the picture could not be drawn
};

TImageControl::TImageControl(QWidget* parent, TColor background)
    : QWidget(parent),
      background_(background),
      rendered_(std::make_unique<TRendered>()),
      renderedAlternate_(std::make_unique<TRendered>()) {}

// Defined here because the unique_ptr members need the complete TRendered to delete it.
TImageControl::~TImageControl() = default;

TImageControl::TRendered& TImageControl::ActiveRender() {
    return showAlternate_ ? *renderedAlternate_ : *rendered_;
}

void TImageControl::Invalidate(TRendered& rendered) {
    rendered = TRendered{};
}

namespace {

TColor BackdropColor(TBackdrop backdrop, TColor window) {
    switch (backdrop) {
        case TBackdrop::bdWhite:
            return clWhite;
        case TBackdrop::bdBlack:
            return clBlack;
        case TBackdrop::bdWindow:
        case TBackdrop::bdCheckerboard:
            break;
    }
    return window;
}

// The picture with its transparency, from two drawings: over black a pixel
// shows its colour times its opacity, over white that plus the rest of white.
QImage RenderTransparent(const TPicture& picture) {
    // Both drawings use the full natural size, so the two images can be walked together, pixel by
    // pixel.
    const int w = picture.Width(), h = picture.Height();
    const QImage black = RenderPicture(picture, clBlack, w, h);
    const QImage white = RenderPicture(picture, clWhite, w, h);
    if (black.isNull() || white.isNull()) return {};
    QImage result(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const uint8_t* b = black.constScanLine(y);
        const uint8_t* wh = white.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < w; ++x, b += 3, wh += 3) {
            int through = 0;
            // The three differences should agree but may be apart by rounding, so the largest is
            // taken. A red of 200 at opacity 128 shows 100 over black and 227 over white: the
            // difference 127 gives alpha 128.
            for (int c = 0; c < 3; ++c) through = std::max(through, wh[c] - b[c]);
            const int alpha = std::clamp(255 - through, 0, 255);
            const auto channel = [&](int c) {
                // Undoes the multiplication by the opacity, rounded: (100 * 255 + 64) / 128 = 199
                // for a red that was 200. Alpha 0 has no colour to recover and must not be divided
                // by; the limit of 255 catches rounding upwards.
                return alpha == 0 ? 0 : std::min(255, (b[c] * 255 + alpha / 2) / alpha);
            };
            // Rows are blue, green, red.
            out[x] = qRgba(channel(2), channel(1), channel(0), alpha);
        }
    }
    return result;
}

}  // namespace

// True for natural mode at exactly 100% on a plain backdrop. Only then is the picture drawn cut to
// the control's size; the other ways of painting need all of it.
bool TImageControl::Legacy() const {
    return mode_ == TPreviewMode::pmNatural && zoom_ == 1 && backdrop_ != TBackdrop::bdCheckerboard;
}

const QImage& TImageControl::Base(QSize clip) {
    TRendered& r = ActiveRender();
    // After a failed paint the empty image is returned without another try, until Invalidate
    // resets the flag.
    if (r.Failed) return r.Base;
    const TColor colour = BackdropColor(backdrop_, background_);
    // The drawing is reused only for the same clip and colour, so resizing the control in the
    // Legacy case can draw it anew. Scaled was made from the old drawing and is dropped with it.
    if (!r.BaseValid || r.BaseClip != clip || r.BaseColour != colour) {
        r.Base = RenderPicture(Active(), colour, clip.width(), clip.height());
        r.BaseClip = clip;
        r.BaseColour = colour;
        r.BaseValid = true;
        r.Scaled = {};
    }
    return r.Base;
}

const QImage& TImageControl::Transparent() {
    TRendered& r = ActiveRender();
    if (r.Failed) return r.Transparent;
    if (!r.TransparentValid) {
        r.Transparent = RenderTransparent(Active());
        r.TransparentValid = true;
        r.Scaled = {};
    }
    return r.Transparent;
}

void TImageControl::PictureChanged() {
    Invalidate(*rendered_);
    // Drawn here rather than at paint time, so that a picture that cannot be
    // drawn is reported by the command that set it.
    if (!showAlternate_) {
        const QSize natural(picture_.Width(), picture_.Height());
        // The cases follow the choices of PaintContent, with the same clip, so the next paint
        // finds its drawing ready. An exception passes to the caller here, while paintEvent would
        // catch it.
        if (Legacy()) {
            Base(size().boundedTo(natural));
        } else if (backdrop_ == TBackdrop::bdCheckerboard) {
            Transparent();
        } else if (mode_ == TPreviewMode::pmNatural || fittedImage_.isNull()) {
            Base(natural);
        }
    }
    update();
}

// Nothing is drawn ahead for the alternate; its first drawing happens when it is painted or asked
// for.
void TImageControl::AlternateChanged() {
    Invalidate(*renderedAlternate_);
    if (showAlternate_) update();
}

void TImageControl::SetMode(TPreviewMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    update();
}

// An empty size makes PaintContent fit by the picture's own size.
void TImageControl::SetFullSize(QSize size) {
    fullSize_ = size;
    update();
}

// In fitted mode this image is shown in place of the picture, without a checkerboard; a null image
// brings the picture back.
void TImageControl::SetFittedImage(QImage image) {
    fittedImage_ = std::move(image);
    update();
}

void TImageControl::SetZoom(double zoom) {
    if (zoom == zoom_) return;
    zoom_ = zoom;
    update();
}

void TImageControl::SetBackdrop(TBackdrop backdrop) {
    if (backdrop == backdrop_) return;
    backdrop_ = backdrop;
    update();
}

void TImageControl::SetShowAlternate(bool show) {
    if (show == showAlternate_) return;
    showAlternate_ = show;
    update();
}

// The point is in pixels of the picture, not of the control, so the caller has to undo zoom and
// centring first. Points outside, and a picture that gave no image, return nullopt. The first call
// may have to draw the whole picture twice.
std::optional<QColor> TImageControl::PixelOf(QPoint picturePoint) {
    const QImage& image = Transparent();
    if (!image.valid(picturePoint)) return std::nullopt;
    return image.pixelColor(picturePoint);
}

void PaintCheckerboard(QPainter& painter, const QRect& rect) {
    constexpr int cell = 8;
    const QColor light(255, 255, 255), dark(204, 204, 204);
    // Rounds down to a multiple of the cell, for negative values too: 13 gives 8 and -3 gives -8.
    // The cells are thus fixed to the painter's origin, and areas repainted separately fit
    // together.
    const int left = rect.left() - (rect.left() % cell + cell) % cell;
    const int top = rect.top() - (rect.top() % cell + cell) % cell;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    for (int y = top; y <= rect.bottom(); y += cell) {
        for (int x = left; x <= rect.right(); x += cell) {
            painter.fillRect(x, y, cell, cell, ((x + y) / cell) % 2 ? dark : light);
        }
    }
    painter.restore();
}

void TImageControl::PaintContent(QPainter& painter, const QRect& exposed) {
    const TPicture& picture = Active();
    if (picture.Graphic() == nullptr || picture.Graphic()->Empty()) return;
    const QSize natural(picture.Width(), picture.Height());
    const qreal dpr = devicePixelRatioF();
    if (mode_ == TPreviewMode::pmFitted) {
        // When a full size is set, the frame has its proportions, even if the picture drawn into
        // it has fewer pixels.
        const QSize device =
            FittedDeviceSize(fullSize_.isEmpty() ? natural : fullSize_, size(), dpr);
        const bool checker = fittedImage_.isNull() && backdrop_ == TBackdrop::bdCheckerboard;
        const QImage& image = !fittedImage_.isNull() ? fittedImage_
                              : checker              ? Transparent()
                                                     : Base(natural);
        if (image.isNull() || device.isEmpty()) return;
        // Centred on whole device pixels.
        const int left = (int(std::lround(width() * dpr)) - device.width()) / 2;
        const int top = (int(std::lround(height() * dpr)) - device.height()) / 2;
        // The painter counts in logical pixels, so device positions are divided by the ratio: at
        // 1.5, device column 26 is 17.33.
        const QRectF target(left / dpr, top / dpr, device.width() / dpr, device.height() / dpr);
        // Shown at natural size (whole device pixels per picture pixel) it stays sharp.
        const bool atNaturalSize =
            device.width() == int(std::lround(image.width() * dpr)) && dpr == std::floor(dpr);
        // At a ratio such as 1.25 a picture pixel does not cover whole device pixels, so the
        // picture is smoothed even at its natural size.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !atNaturalSize);
        if (checker) PaintCheckerboard(painter, target.toAlignedRect());
        painter.drawImage(target, image);
        return;
    }
    if (Legacy()) {
        painter.drawImage(0, 0, Base(size().boundedTo(natural)));
        return;
    }
    const bool checker = backdrop_ == TBackdrop::bdCheckerboard;
    const QImage& image = checker ? Transparent() : Base(natural);
    if (image.isNull()) return;
    const QRectF zoomed(0, 0, natural.width() * zoom_, natural.height() * zoom_);
    // Limited to the exposed part, since the cells are filled one by one.
    if (checker) PaintCheckerboard(painter, exposed & zoomed.toAlignedRect());
    if (zoom_ < 1) {
        TRendered& r = ActiveRender();
        // Scaling is costly beside drawing, so the result is kept until the zoom, the device ratio
        // or the kind of backdrop differs.
        if (r.Scaled.isNull() || r.ScaledZoom != zoom_ || r.ScaledDpr != dpr ||
            r.ScaledTransparent != checker) {
            // Very small zooms would round to nothing: 10 pixels at 0.04 give 0.4, so one pixel is
            // kept. ReducedImage relies on this.
            const QSize device(std::max(1, int(std::lround(zoomed.width() * dpr))),
                               std::max(1, int(std::lround(zoomed.height() * dpr))));
            if (r.HalvesTransparent != checker) {
                r.Halves.clear();
                r.HalvesTransparent = checker;
            }
            r.Scaled = ReducedImage(image, device, r.Halves);
            // With the ratio set, the image takes its zoomed size in logical pixels when drawn at
            // 0, 0.
            r.Scaled.setDevicePixelRatio(dpr);
            r.ScaledZoom = zoom_;
            r.ScaledDpr = dpr;
            r.ScaledTransparent = checker;
        }
        painter.drawImage(0, 0, r.Scaled);
    } else {
        // Above 100% every picture pixel stays a sharp square.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(zoomed, image);
    }
}

// In the Legacy case this is the cached drawing itself, cut to the control and without the device
// ratio. Otherwise PaintContent paints into an image of the control's size in device pixels, over
// the background. Exceptions reach the caller, unlike in paintEvent.
QImage TImageControl::Shown() {
    const TPicture& picture = Active();
    if (Legacy()) {
        if (picture.Graphic() == nullptr || picture.Graphic()->Empty()) return {};
        return Base(size().boundedTo(QSize(picture.Width(), picture.Height())));
    }
    const qreal dpr = devicePixelRatioF();
    QImage shown(size() * dpr, QImage::Format_RGB32);
    shown.setDevicePixelRatio(dpr);
    shown.fill(ToQColor(background_));
    QPainter painter(&shown);
    PaintContent(painter, rect());
    return shown;
}

void TImageControl::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    try {
        PaintContent(painter, event->rect());
    } catch (const std::exception&) {
        // It was drawn once when set; an error now must not escape the event loop.
        TRendered& r = ActiveRender();
        // Has to come before the flag is set, because it replaces the whole cache, Failed
        // included.
        Invalidate(r);
        r.Failed = true;
    }
    if (hasFocus()) DrawFocusRect(painter, rect());
}

void TImageControl::mouseDoubleClickEvent(QMouseEvent* event) {
    emit DoubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

TSpeedButton::TSpeedButton(QWidget* parent, TGlyph glyph) : QAbstractButton(parent), glyph_(glyph) {
    // Reached with Tab, not taken by a click, like a title bar's buttons.
    setFocusPolicy(Qt::TabFocus);
    ClickOnEnter(this);
    resize(17, 17);
}

void TSpeedButton::enterEvent(QEnterEvent*) {
    hot_ = true;
    update();
}

void TSpeedButton::leaveEvent(QEvent*) {
    hot_ = false;
    update();
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    // Pressed wins over hot: the bevel is sunken while the button is down, raised under the
    // pointer and absent otherwise.
    if (isDown()) {
        DrawBevel(painter, r, Shadow, Highlight);
    } else if (hot_) {
        DrawBevel(painter, r, Highlight, Shadow);
    }
    const qreal dpr = devicePixelRatioF();
    // The glyph is kept for one device ratio and made again when the ratio changes, for instance
    // on another screen.
    if (drawn_.isNull() || drawn_.devicePixelRatio() != dpr) drawn_ = glyph_(dpr);
    // The logical size: a glyph of 32 device pixels at ratio 2 counts as 16 here, which is what
    // the centring needs.
    const QSize size = drawn_.deviceIndependentSize().toSize();
    const int shift = isDown() ? 1 : 0;
    painter.drawPixmap((width() - size.width()) / 2 + shift, (height() - size.height()) / 2 + shift,
                       drawn_);
    // White: the buttons sit on the title strip.
    if (hasFocus()) DrawFocusRect(painter, r.adjusted(1, 1, -1, -1), Qt::white);
}

namespace {

// A transparent 16 x 16 glyph at the ratio, painted in logical pixels.
QPixmap Glyph(qreal dpr, const std::function<void(QPainter&)>& draw) {
    QPixmap glyph(QSize(16, 16) * dpr);
    glyph.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, so it is cleared before anything is painted.
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    draw(painter);
    return glyph;
}

}  // namespace

QPixmap CloseGlyph(qreal dpr) {
    return Glyph(dpr, [](QPainter& painter) {
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap));
        painter.drawLine(4, 4, 11, 11);
        painter.drawLine(11, 4, 4, 11);
    });
}

QPixmap MinimizeGlyph(qreal dpr) {
    return Glyph(dpr, [](QPainter& painter) { painter.fillRect(QRect(3, 10, 10, 2), Qt::white); });
}

QPixmap OptionsGlyph(qreal dpr) {
    return Glyph(dpr, [](QPainter& painter) {
        // Y is the knob's top row and the rail runs through its middle, one row lower: the first
        // knob covers rows 3 to 5 and columns 9 to 11, its rail row 4.
        const struct { int Y, Knob; } rails[] = {{3, 9}, {7, 4}, {11, 7}};
        for (const auto& rail : rails) {
            painter.fillRect(QRect(2, rail.Y + 1, 12, 1), Qt::white);
            painter.fillRect(QRect(rail.Knob, rail.Y, 3, 3), Qt::white);
        }
    });
}

QImage FormIconImage(int scale) {
    QImage image(30 * scale, 30 * scale, QImage::Format_RGB888);
    image.fill(ToQColor(StripColor));
    QPainter painter(&image);
    const QColor from(170, 214, 52);  // yellow-green
    const QColor to(36, 84, 214);     // blue
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 5; ++col) {
            // Row plus column runs from 0 to 8, so t goes from 0 at the top left to 1 at the
            // bottom right. The middle square has t = 0.5 and the colour 103, 149, 133.
            const double t = (row + col) / 8.0;
            const QColor c(static_cast<int>(from.red() + (to.red() - from.red()) * t),
                           static_cast<int>(from.green() + (to.green() - from.green()) * t),
                           static_cast<int>(from.blue() + (to.blue() - from.blue()) * t));
            // Squares of 5 on a step of 6 leave a gap of one unit in the strip's colour, after the
            // last row and column too.
            painter.fillRect(col * 6 * scale, row * 6 * scale, 5 * scale, 5 * scale, c);
        }
    }
    return image;
}

// Drawn at the next whole scale and then reduced, so it is not enlarged: at ratio 1.5 an image of
// 60 pixels becomes 32, shown as 21 logical pixels.
QPixmap FormIconPixmap(qreal dpr) {
    const int scale = std::max(1, int(std::ceil(dpr)));
    const int side = int(std::lround(21 * dpr));
    QPixmap icon = QPixmap::fromImage(
        FormIconImage(scale).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon.setDevicePixelRatio(dpr);
    return icon;
}

TJvNavPanelButtonEx::TJvNavPanelButtonEx(QWidget* parent, const QString& caption)
    : QAbstractButton(parent) {
    setText(caption);
    setFont(UiFont());
    // Takes the focus by click as well as by Tab, unlike TSpeedButton.
    setFocusPolicy(Qt::StrongFocus);
    ClickOnEnter(this);
}

void TJvNavPanelButtonEx::enterEvent(QEnterEvent*) {
    hot_ = true;
    update();
}

void TJvNavPanelButtonEx::leaveEvent(QEvent*) {
    hot_ = false;
    update();
}

void TJvNavPanelButtonEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    if (isDown()) {
        painter.fillRect(r, ToQColor(PressedColor));
    } else {
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, ToQColor(hot_ ? HotFromColor : FromColor));
        gradient.setColorAt(1, ToQColor(hot_ ? HotToColor : ToColor));
        painter.fillRect(r, gradient);
    }
    // A 2-pixel border inside the button's rectangle.
    painter.setPen(QPen(ToQColor(BorderColor), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the line, so moving it in by one pixel puts the 2-pixel border exactly
    // inside the button.
    painter.drawRect(QRectF(r).adjusted(1, 1, -1, -1));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(r, Qt::AlignCenter, text());
    if (hasFocus()) DrawFocusRect(painter, r.adjusted(3, 3, -3, -3));
}

QLabel* MakeLabel(QWidget* parent, int left, int top, const QString& text, TColor color,
                  bool bold) {
    auto* label = new QLabel(text, parent);
    label->setFont(UiFont(bold));
    // The palette is a copy, so the colour takes effect only once it is set back.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ToQColor(color));
    label->setPalette(palette);
    label->move(left, top);
    // Measures the label with the text and font set above, so it has to come after both. The
    // parent owns the label.
    label->adjustSize();
    return label;
}

}  // namespace clarovex
