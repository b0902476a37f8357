// The preview windows as inspectors: zoom steps and their limits, the wheel,
// nearest neighbour above 100% and smooth below, panning, backdrops, the
// source shown in the result's place while Space is held, and the readout
// of the pixel under the mouse.
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "app/ui/controls.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using Inspector = WindowTest;

void Key(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::keyClick(window, key, modifiers);
}

TEST_F(Inspector, ZoomKeysStepThroughTheStepsWithinTheLimits) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 200, 100);
    for (bool source : {false, true}) {
        SCOPED_TRACE(source ? "source" : "result");
        source ? Form().ShowSourceWindow() : Form().ShowResultWindow();
        TPreviewForm& window = source ? static_cast<TPreviewForm&>(Source()) : Result();
        EXPECT_EQ(window.Zoom(), 1);
        const struct {
            Qt::Key Key;
            double Zoom;
        } steps[] = {{Qt::Key_Plus, 1.5}, {Qt::Key_Equal, 2},       {Qt::Key_Minus, 1.5},
                     {Qt::Key_1, 1},      {Qt::Key_Minus, 2.0 / 3}, {Qt::Key_Minus, 0.5},
                     {Qt::Key_0, 1}};
        for (const auto& step : steps) {
            Key(&window, step.Key);
            EXPECT_DOUBLE_EQ(window.Zoom(), step.Zoom) << "key " << step.Key;
            EXPECT_DOUBLE_EQ(window.Picture()->Zoom(), step.Zoom);
        }
        for (int i = 0; i < 20; ++i) Key(&window, Qt::Key_Plus);
        EXPECT_EQ(window.Zoom(), TPreviewForm::MaxZoom);
        EXPECT_EQ(window.Zoom(), 16);
        // The picture grew with it, and scrolls in the window of its first size.
        EXPECT_EQ(window.size(), QSize(206, 125));
        EXPECT_TRUE(window.HorzScrollBar->isVisible());
        EXPECT_EQ(window.HorzScrollBar->maximum() + window.HorzScrollBar->pageStep(), 200 * 16);
        for (int i = 0; i < 30; ++i) Key(&window, Qt::Key_Minus);
        EXPECT_EQ(window.Zoom(), 1.0 / 16);
        // Shown again: natural size.
        source ? Form().ShowSourceWindow() : Form().ShowResultWindow();
        EXPECT_EQ(window.Zoom(), 1);
    }
}

// While open, the result window follows every change of the settings as
// the previews do, keeping its place and zoom; closed, it costs nothing.
TEST_F(Inspector, ResultWindowFollowsTheSettingsWhileOpen) {
    constexpr int w = 64, h = 48;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    Form().ShowResultWindow();
    TRPForm& window = Result();
    Key(&window, Qt::Key_Plus);
    const QPoint place = window.pos();
    const auto shown = [&](QPoint at) {
        return PixelAt(Render(window.ImageR->Picture(), clBlack), at);
    };
    ASSERT_EQ(shown(InkPoint(w, h)), InkColor);
    ASSERT_EQ(shown(QPoint(1, 1)), clBlack);

    ChooseColor(Qt::red);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(InkPoint(w, h)) == clRed; }, 5000));
    Probe().RGBLevelSlider()->SetValue(255);  // the paper stays
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(QPoint(1, 1)) == PaperColor; }, 5000));
    EXPECT_EQ(shown(InkPoint(w, h)), clRed);
    EXPECT_DOUBLE_EQ(window.Zoom(), 1.5);
    EXPECT_EQ(window.pos(), place);
    EXPECT_TRUE(window.isVisible());

    window.btClose->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe().ResultWorker()->Busy(); }, 5000));
    const uint64_t run = Probe().ResultWorker()->JobsRun();
    Probe().RGBLevelSlider()->SetValue(200);
    ChooseColor(Qt::blue);
    EXPECT_FALSE(Probe().ResultWorker()->Busy());
    EXPECT_EQ(Probe().ResultWorker()->JobsRun(), run);
}

// A zoom from the keyboard moves the picture under a mouse that stays: the
// readout follows at once, not at the next move of the mouse.
TEST_F(Inspector, ReadoutFollowsAKeyboardZoom) {
    constexpr int w = 200, h = 100;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    for (bool source : {false, true}) {
        SCOPED_TRACE(source ? "source" : "result");
        source ? Form().ShowSourceWindow() : Form().ShowResultWindow();
        TPreviewForm& window = source ? static_cast<TPreviewForm&>(Source()) : Result();
        TImageControl* picture = window.Picture();
        const QPoint at(150, 20);
        QCursor::setPos(picture->mapToGlobal(at));
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(picture->mapToGlobal(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(picture, &move);
        ASSERT_TRUE(window.StatusLabel->text().startsWith("x 150, y 20"))
            << window.StatusLabel->text().toStdString();
        Key(&window, Qt::Key_Plus);
        const QPoint under = picture->mapFromGlobal(QCursor::pos());
        const QPoint pixel(int(under.x() / window.Zoom()), int(under.y() / window.Zoom()));
        ASSERT_NE(pixel, at);
        EXPECT_TRUE(window.StatusLabel->text().startsWith(
            QString("x %1, y %2").arg(pixel.x()).arg(pixel.y())))
            << window.StatusLabel->text().toStdString();
    }
}

TEST_F(Inspector, CtrlWheelZoomsAtTheMouseAndTheWheelAloneScrolls) {
    OpenScan("big.bmp", TFileKind::fkBmp, 1500, 1400);
    Form().ShowResultWindow();
    TRPForm& window = Result();
    // It opens fitted; the steps here are from 100%.
    Key(&window, Qt::Key_1);
    const QPoint at(400, 300);
    const QPoint before = window.ScrollPosition();
    QWheelEvent zoom(at, window.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &zoom);
    EXPECT_DOUBLE_EQ(window.Zoom(), 1.5);
    // The picture's point under the mouse stays there.
    const QPoint client = at - QPoint(3, 23);
    const QPointF underMouse = QPointF(before + client);
    EXPECT_NEAR(window.ScrollPosition().x(), underMouse.x() * 1.5 - client.x(), 1);
    EXPECT_NEAR(window.ScrollPosition().y(), underMouse.y() * 1.5 - client.y(), 1);

    const QPoint zoomed = window.ScrollPosition();
    QWheelEvent scroll(at, window.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &scroll);
    EXPECT_DOUBLE_EQ(window.Zoom(), 1.5);
    EXPECT_GT(window.ScrollPosition().y(), zoomed.y());
}

// From a picture zoomed out and centred (as a large one opens), a zoom keeps
// the picture's point under the mouse or the window's centre where it is.
TEST_F(Inspector, ZoomFromACentredPictureKeepsThePointUnderTheAnchor) {
    OpenScan("big.bmp", TFileKind::fkBmp, 1500, 1400);
    Form().ShowResultWindow();
    TRPForm& window = Result();
    ASSERT_LT(window.Zoom(), 1);
    ASSERT_GT(window.ImageR->x(), 3 + 50);  // centred across
    const auto pictureAt = [&](QPoint at) {
        return QPointF(at - window.ImageR->pos()) / window.Zoom();
    };
    const QPoint at(500, 400);
    const QPointF before = pictureAt(at);
    QWheelEvent zoom(at, window.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &zoom);
    ASSERT_GT(window.Zoom(), 0.75);
    EXPECT_NEAR(pictureAt(at).x(), before.x(), 1.5);
    EXPECT_NEAR(pictureAt(at).y(), before.y(), 1.5);
    // The keys zoom around the client area's centre.
    Key(&window, Qt::Key_0);
    const QPoint centre(3 + (window.width() - 6) / 2, 23 + (window.height() - 26) / 2);
    const QPointF middle = pictureAt(centre);
    Key(&window, Qt::Key_1);
    EXPECT_NEAR(pictureAt(centre).x(), middle.x(), 1.5);
    EXPECT_NEAR(pictureAt(centre).y(), middle.y(), 1.5);
}

TEST_F(Inspector, AboveNaturalSizePixelsStaySharpBelowItTheyAreSmoothed) {
    // Black and white columns, one pixel each.
    TBitmap stripes;
    stripes.Allocate(64, 16, pf24bit);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) stripes.Canvas().SetPixels(x, y, x % 2 ? clWhite : clBlack);
    const std::string path = Path("stripes.bmp");
    stripes.SaveToFile(path);
    OpenThroughDialog(path);
    Form().ShowSourceWindow();
    TSPForm& window = Source();

    window.SetZoom(4);
    QImage shown = window.ImageS->Shown();
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(PixelAt(shown, QPoint(x, 2)), x < 4 ? clBlack : clWhite) << x;
    }
    window.SetZoom(0.5);
    shown = window.ImageS->Shown();
    const TColor mean = PixelAt(shown, QPoint(3, 3));
    EXPECT_NEAR(GetRValue(mean), 128, 2);
    EXPECT_NEAR(GetGValue(mean), 128, 2);
}

// Zoomed out, the picture is centred in the window, which keeps its size;
// at 100% it fills the window as always.
TEST_F(Inspector, ZoomedOutPictureIsCentred) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 200, 100);
    for (bool source : {false, true}) {
        SCOPED_TRACE(source ? "source" : "result");
        source ? Form().ShowSourceWindow() : Form().ShowResultWindow();
        TPreviewForm& window = source ? static_cast<TPreviewForm&>(Source()) : Result();
        QWidget* shown = source ? static_cast<QWidget*>(Source().Panel5)
                                : static_cast<QWidget*>(Result().ImageR);
        // The frame covers the picture's last row, as it always has.
        const QRect client(3, 23, 200, 99);
        ASSERT_EQ(window.size(), QSize(206, 125));
        EXPECT_EQ(shown->geometry(), client);
        Key(&window, Qt::Key_Minus);
        Key(&window, Qt::Key_Minus);
        ASSERT_DOUBLE_EQ(window.Zoom(), 0.5);
        EXPECT_EQ(window.size(), QSize(206, 125));
        EXPECT_EQ(shown->size(), QSize(100, 50));
        EXPECT_NEAR(shown->geometry().center().x(), client.center().x(), 1);
        EXPECT_NEAR(shown->geometry().center().y(), client.center().y(), 1);
        Key(&window, Qt::Key_1);
        EXPECT_EQ(shown->geometry(), client);
    }
}

// The reduced copies zooms below 100% are scaled from: means of 2 x 2
// blocks in premultiplied ARGB, an odd last row and column left out.
TEST(HalvedImage, MeansOfTwoByTwoBlocks) {
    QImage image(3, 3, QImage::Format_ARGB32_Premultiplied);
    const QRgb pixels[3][3] = {{qRgba(0, 0, 0, 255), qRgba(255, 255, 255, 255), qRgba(9, 9, 9, 9)},
                               {qRgba(255, 0, 0, 255), qRgba(0, 0, 0, 0), qRgba(9, 9, 9, 9)},
                               {qRgba(9, 9, 9, 9), qRgba(9, 9, 9, 9), qRgba(9, 9, 9, 9)}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) image.setPixel(x, y, pixels[y][x]);
    const QImage half = HalvedImage(image);
    ASSERT_EQ(half.size(), QSize(1, 1));
    EXPECT_EQ(half.pixel(0, 0), qRgba(128, 64, 64, 191));
    // Other formats are read as premultiplied ARGB; one pixel stays one pixel.
    QImage rgb(4, 1, QImage::Format_RGB888);
    rgb.fill(QColor(10, 20, 30));
    const QImage line = HalvedImage(rgb);
    EXPECT_EQ(line.size(), QSize(2, 1));
    EXPECT_EQ(line.pixel(1, 0), qRgb(10, 20, 30));
}

// The zoom shows in the title strip while it is not 100%, between the
// readout and the close button.
TEST_F(Inspector, ZoomShowsInTheTitleStripWhenNotNaturalSize) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 200, 100);
    Form().ShowResultWindow();
    TRPForm& window = Result();
    EXPECT_FALSE(window.ZoomLabel->isVisible());
    const struct {
        Qt::Key Key;
        const char* Shown;  // empty: hidden
    } steps[] = {{Qt::Key_Minus, "67%"},
                 {Qt::Key_Minus, "50%"},
                 {Qt::Key_1, ""},
                 {Qt::Key_Plus, "150%"},
                 {Qt::Key_0, ""}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Shown);
        Key(&window, step.Key);
        const bool shown = *step.Shown != 0;
        EXPECT_EQ(window.ZoomLabel->isVisible(), shown);
        if (!shown) continue;
        EXPECT_EQ(window.ZoomLabel->text(), step.Shown);
        EXPECT_LE(window.StatusLabel->geometry().right(), window.ZoomLabel->x());
        EXPECT_LT(window.ZoomLabel->geometry().right(), window.btClose->x());
    }
}

TEST_F(Inspector, DraggingTheResultPansIt) {
    OpenScan("big.bmp", TFileKind::fkBmp, 1500, 1400);
    Form().ShowResultWindow();
    TRPForm& window = Result();
    // It opens fitted, with nothing to pan; at 100% it pans.
    Key(&window, Qt::Key_1);
    const QPoint start = window.ScrollPosition();
    QTest::mousePress(window.ImageR, Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseMove(window.ImageR, QPoint(260, 270));
    QTest::mouseRelease(window.ImageR, Qt::LeftButton, {}, QPoint(260, 270));
    EXPECT_EQ(window.ScrollPosition(), start + QPoint(40, 30));
}

TEST_F(Inspector, BackdropShowsThroughTheTransparentPartsAndIsRemembered) {
    constexpr int w = 64, h = 48;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    Form().ShowResultWindow();
    const QPoint ink = InkPoint(w, h);
    EXPECT_EQ(Result().Backdrop(), TBackdrop::bdWindow);
    const struct {
        int Item;  // on the picture's menu
        TBackdrop Backdrop;
        TColor At1, At9;  // the transparent pixels (1, 1) and (9, 1)
    } rows[] = {
        {1, TBackdrop::bdCheckerboard, clWhite, RGB(204, 204, 204)},
        {2, TBackdrop::bdWhite, clWhite, clWhite},
        {3, TBackdrop::bdBlack, clBlack, clBlack},
        {0, TBackdrop::bdWindow, ColorToRGB(clBtnFace), ColorToRGB(clBtnFace)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Item);
        emit Result().ImageR->customContextMenuRequested(QPoint(5, 5));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        menu->actions()[row.Item]->trigger();
        menu->close();
        EXPECT_EQ(Result().Backdrop(), row.Backdrop);
        const QImage shown = Result().ImageR->Shown();
        EXPECT_EQ(PixelAt(shown, QPoint(1, 1)), row.At1);
        EXPECT_EQ(PixelAt(shown, QPoint(9, 1)), row.At9);
        EXPECT_EQ(PixelAt(shown, ink), InkColor);
    }
    Result().SetBackdrop(TBackdrop::bdCheckerboard);
    windows_ = std::make_unique<TInteractiveWindows>();
    EXPECT_EQ(Result().Backdrop(), TBackdrop::bdCheckerboard);
}

TEST_F(Inspector, SpaceShowsTheSourceInTheResultsPlaceAtTheSameZoom) {
    constexpr int w = 64, h = 48;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    ChooseColor(Qt::red);
    Form().ShowResultWindow();
    TRPForm& window = Result();
    window.SetZoom(2);
    const QPoint ink = InkPoint(w, h) * 2;
    EXPECT_EQ(PixelAt(window.ImageR->Shown(), ink), clRed);
    QTest::keyPress(&window, Qt::Key_Space);
    EXPECT_TRUE(window.ImageR->ShowsAlternate());
    EXPECT_EQ(window.Zoom(), 2);
    QImage shown = window.ImageR->Shown();
    EXPECT_EQ(PixelAt(shown, ink), InkColor);
    EXPECT_EQ(PixelAt(shown, QPoint(2, 2)), PaperColor);
    QTest::keyRelease(&window, Qt::Key_Space);
    EXPECT_FALSE(window.ImageR->ShowsAlternate());
    EXPECT_EQ(PixelAt(window.ImageR->Shown(), ink), clRed);
}

TEST_F(Inspector, TitleStripReadsOutThePixelUnderTheMouseInSliderUnits) {
    constexpr int w = 64, h = 48;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    Form().ShowResultWindow();
    Form().ShowSourceWindow();
    const QPoint ink = InkPoint(w, h), pencil = PencilPoint(w, h);
    // Worked out by hand: (40, 70, 170) has hue 60 x (4 + (40 - 70) / 130) =
    // 226.15 and value 170 / 255 = 66.67%; greys count as hue 300.
    const struct {
        TPreviewForm* Window;
        double Zoom;
        QPoint At;  // in the picture
        const char* Text;
    } rows[] = {
        {&Result(), 1, ink, "x 16, y 24   RGB 40, 70, 170   оттенок 226.1   яркость 66.6"},
        {&Result(), 1, pencil, "x 48, y 24   RGB 30, 30, 30   оттенок 300.0   яркость 11.7"},
        {&Result(), 2, QPoint(1, 1), "x 1, y 1   прозрачный"},
        {&Source(), 1, QPoint(1, 1), "x 1, y 1   RGB 240, 238, 230   оттенок 48.0   яркость 94.1"},
        {&Source(), 4, ink, "x 16, y 24   RGB 40, 70, 170   оттенок 226.1   яркость 66.6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Text);
        row.Window->SetZoom(row.Zoom);
        // The mouse moving over the picture with no button down.
        const QPointF at = row.At * row.Zoom;
        QMouseEvent move(QEvent::MouseMove, at, row.Window->Picture()->mapToGlobal(at),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(row.Window->Picture(), &move);
        EXPECT_EQ(row.Window->StatusLabel->text(), QString::fromUtf8(row.Text));
    }
}

}  // namespace
}  // namespace clarovex::test
