// The window at any scale (CTest also runs this at QT_SCALE_FACTOR=2):
// glyphs and the icon drawn for the device pixel ratio rather than scaled
// up, and the fitted previews converted and shown at device pixels.
#include <QtTest/QTest>
#include <cmath>

#include "app/ui/controls.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using HiDpi = WindowTest;

double ExpectedScale() {
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    return scale.isEmpty() ? 1.0 : scale.toDouble();
}

// True when every aligned k x k block of the image is of one colour: the
// image could be a smaller one scaled up k times.
bool MadeOfBlocks(const QImage& image, int k) {
    for (int y = 0; y + k <= image.height(); y += k) {
        for (int x = 0; x + k <= image.width(); x += k) {
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx)
                    if (image.pixel(x + dx, y + dy) != image.pixel(x, y)) return false;
        }
    }
    return true;
}

// A frame's two bevel rings cover whole logical pixels at any scale: the
// outermost device pixels carry the outer ring, and none inside the client
// rectangle (where a preview's picture lies) carries either.
TEST(PanelFrame, BevelStaysOutsideTheClientRectangleAtEveryScale) {
    constexpr TColor inside = PreviewPanelColor;
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        TPanel panel(nullptr, inside, TBevel::bvFrame);
        panel.resize(20, 12);
        QImage image(QSize(20, 12) * scale, QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        panel.render(&image);
        const QRectF client(panel.ClientRect());
        const QRectF device(client.topLeft() * scale, client.size() * scale);
        int checked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!device.contains(QPointF(x + 0.5, y + 0.5))) continue;
                ++checked;
                ASSERT_EQ(PixelAt(image, {x, y}), inside) << x << "," << y;
            }
        }
        EXPECT_EQ(checked, int(std::lround(16 * scale)) * int(std::lround(8 * scale)));
        // The outer ring: shadow at the top and left, highlight at the bottom and right.
        const int mid = image.height() / 2, right = image.width() - 1;
        EXPECT_EQ(PixelAt(image, {0, mid}), RGB(128, 128, 128));
        EXPECT_EQ(PixelAt(image, {mid, 0}), RGB(128, 128, 128));
        EXPECT_EQ(PixelAt(image, {right, mid}), clWhite);
        EXPECT_EQ(PixelAt(image, {mid, image.height() - 1}), clWhite);
    }
}

TEST_F(HiDpi, GlyphsAndIconAreDrawnForTheDevicePixelRatio) {
    const double scale = ExpectedScale();
    ASSERT_DOUBLE_EQ(Form().devicePixelRatioF(), scale);
    EXPECT_EQ(Form().grab().size(), QSize(549, 505) * scale);
    for (TGlyph glyph : {CloseGlyph, MinimizeGlyph, OptionsGlyph}) {
        const QPixmap drawn = glyph(scale);
        EXPECT_EQ(drawn.size(), QSize(16, 16) * scale);
        EXPECT_EQ(drawn.devicePixelRatio(), scale);
    }
    // The X's slanted edges step by single device pixels: drawn, not doubled.
    if (scale == 2) {
        EXPECT_FALSE(MadeOfBlocks(CloseGlyph(2).toImage(), 2));
    }
    // At 100% the glyph is the one the window always had.
    const QImage single = CloseGlyph(1).toImage();
    EXPECT_EQ(single.pixelColor(4, 4), QColor(Qt::white));
    EXPECT_EQ(single.pixelColor(7, 4).alpha(), 0);

    const QPixmap icon = Probe().Icon()->pixmap();
    EXPECT_EQ(icon.size(), QSize(21, 21) * scale);
    EXPECT_EQ(icon.devicePixelRatio(), scale);
    // The buttons paint the glyph at the window's ratio.
    const QImage button = Probe().CloseButton()->grab().toImage();
    EXPECT_EQ(button.size(), QSize(17, 17) * scale);
}

TEST_F(HiDpi, FittedPreviewsAreConvertedAndShownAtDevicePixels) {
    const double scale = ExpectedScale();
    constexpr int w = 1200, h = 600;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    ASSERT_EQ(Probe().ResultPreview()->Mode(), TPreviewMode::pmFitted);
    // The result converted from a copy of 252 x 126 logical, that many device, pixels.
    EXPECT_EQ(Probe().ResultPreview()->Picture().Width(), int(252 * scale));
    EXPECT_EQ(Probe().ResultPreview()->Picture().Height(), int(126 * scale));
    const QImage shown = Probe().ResultPreview()->Shown();
    EXPECT_EQ(shown.size(), QSize(252, 252) * scale);
    EXPECT_EQ(shown.devicePixelRatio(), scale);
    const QPoint ink = QPoint(63, 63 + 63) * scale;
    EXPECT_EQ(PixelAt(shown, ink), InkColor);
}

// A picture fitted to the preview's width ends at the frame's inner line,
// which stays whole: every device pixel of the frame's two rings on either
// side is the ring's colour, at fractional scales too.
TEST_F(HiDpi, FittedPictureLeavesTheFramesLinesWhole) {
    const double scale = ExpectedScale();
    OpenScan("scan.bmp", TFileKind::fkBmp, 1200, 600);
    ASSERT_EQ(Probe().ResultPreview()->Mode(), TPreviewMode::pmFitted);
    const QImage window = Form().grab().toImage();
    for (const TPanel* frame : {Probe().SourceFrame(), Probe().ResultFrame()}) {
        SCOPED_TRACE(frame->objectName().toStdString());
        const QRect r = frame->geometry();
        const int y = int((r.top() + r.height() / 2) * scale);
        // The logical columns of the rings, from the outside in, and their colours.
        const struct {
            int Column;
            TColor Colour;
        } rings[] = {{r.left(), RGB(128, 128, 128)},
                     {r.left() + 1, clWhite},
                     {r.right() - 1, RGB(128, 128, 128)},
                     {r.right(), clWhite}};
        for (const auto& ring : rings) {
            // The device pixels of the column, its edges rounded to whole ones.
            const int from = int(std::lround(ring.Column * scale));
            const int to = int(std::lround((ring.Column + 1) * scale));
            ASSERT_LT(from, to);
            for (int x = from; x < to; ++x) {
                EXPECT_EQ(PixelAt(window, {x, y}), ring.Colour) << "column " << ring.Column;
            }
        }
    }
    // The source's picture reaches the inner line: paper, not the panel's colour.
    const QRect r = Probe().SourceFrame()->geometry();
    const QPoint inside(int(std::lround((r.right() - 1) * scale)) - 1,
                        int((r.top() + r.height() / 2) * scale));
    EXPECT_EQ(PixelAt(window, inside), PaperColor);
}

}  // namespace
}  // namespace clarovex::test
