// The window at any scale (CTest also runs this at QT_SCALE_FACTOR=2):
// glyphs and the icon drawn for the device pixel ratio rather than scaled
// up, and the fitted previews converted and shown at device pixels.
#include <QtTest/QTest>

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

}  // namespace
}  // namespace clarovex::test
