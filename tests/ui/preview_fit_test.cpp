// The previews fitted: a picture larger than the preview starts fitted (the
// whole mark, aspect kept, centred), a smaller one at natural size as
// before; double-click and the menus switch, and the choice is remembered.
#include <QMenu>
#include <QtTest/QTest>

#include "app/ui/controls.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using PreviewFit = WindowTest;

// The scan's point `p` as the fitted preview of a w x h picture shows it.
QPoint Fitted(QPoint p, int w, int h) {
    const double scale = std::min(252.0 / w, 252.0 / h);
    const int left = (252 - int(std::lround(w * scale))) / 2;
    const int top = (252 - int(std::lround(h * scale))) / 2;
    return {left + int(p.x() * scale), top + int(p.y() * scale)};
}

TEST_F(PreviewFit, LargerPictureStartsFittedSmallerOneAtNaturalSize) {
    const struct {
        int Width, Height;
        TPreviewMode Mode;
    } rows[] = {{64, 48, TPreviewMode::pmNatural},
                {252, 252, TPreviewMode::pmNatural},
                {600, 300, TPreviewMode::pmFitted},
                {200, 700, TPreviewMode::pmFitted}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.Width) + "x" + std::to_string(row.Height));
        OpenScan("scan" + std::to_string(row.Width) + ".bmp", TFileKind::fkBmp, row.Width,
                 row.Height);
        EXPECT_EQ(Probe().PreviewMode(), row.Mode);
        EXPECT_EQ(Probe().SourcePreview()->Mode(), row.Mode);
        EXPECT_EQ(Probe().ResultPreview()->Mode(), row.Mode);
        const QImage source = Probe().SourcePreview()->Shown();
        const QImage result = Probe().ResultPreview()->Shown();
        const QPoint ink = InkPoint(row.Width, row.Height);
        const QPoint pencil = PencilPoint(row.Width, row.Height);
        if (row.Mode == TPreviewMode::pmNatural) {
            EXPECT_EQ(result.size(), QSize(row.Width, row.Height));
            EXPECT_EQ(PixelAt(result, ink), InkColor);
            continue;
        }
        // The whole mark shows, both squares of it, in both previews.
        ASSERT_EQ(result.size(), QSize(252, 252));
        EXPECT_EQ(PixelAt(result, Fitted(ink, row.Width, row.Height)), InkColor);
        EXPECT_EQ(PixelAt(result, Fitted(pencil, row.Width, row.Height)), PencilColor);
        EXPECT_EQ(PixelAt(source, Fitted(ink, row.Width, row.Height)), InkColor);
        EXPECT_EQ(PixelAt(source, Fitted(QPoint(2, 2), row.Width, row.Height)), PaperColor);
        // Paper is transparent in the result; the panel shows around the picture too.
        EXPECT_EQ(PixelAt(result, Fitted(QPoint(2, 2), row.Width, row.Height)), PreviewPanelColor);
        const QPoint outside = row.Width > row.Height ? QPoint(126, 2) : QPoint(2, 126);
        EXPECT_EQ(PixelAt(result, outside), PreviewPanelColor);
        EXPECT_EQ(PixelAt(source, outside), PreviewPanelColor);
    }
}

// The menu a preview's area pops up.
QMenu* PopUp(QWidget* area) {
    emit area->customContextMenuRequested(QPoint(10, 10));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

TEST_F(PreviewFit, DoubleClickAndMenusSwitchBothPreviewsAndTheChoiceIsRemembered) {
    constexpr int w = 600, h = 300;
    const std::string path = OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    const QPoint ink = InkPoint(w, h);
    const auto natural = [&] {
        return Probe().SourcePreview()->Mode() == TPreviewMode::pmNatural &&
               Probe().ResultPreview()->Mode() == TPreviewMode::pmNatural &&
               PixelAt(Probe().ResultPreview()->Shown(), ink) == InkColor;
    };
    const auto fitted = [&] {
        return Probe().SourcePreview()->Mode() == TPreviewMode::pmFitted &&
               Probe().ResultPreview()->Mode() == TPreviewMode::pmFitted &&
               PixelAt(Probe().ResultPreview()->Shown(), Fitted(ink, w, h)) == InkColor;
    };
    ASSERT_TRUE(fitted());

    QTest::mouseDClick(Probe().ResultPreview(), Qt::LeftButton);
    EXPECT_TRUE(natural());
    QTest::mouseDClick(Probe().SourceMenuArea(), Qt::LeftButton);
    EXPECT_TRUE(fitted());

    for (QWidget* area : {static_cast<QWidget*>(Probe().SourceMenuArea()),
                          static_cast<QWidget*>(Probe().ResultPreview())}) {
        QMenu* menu = PopUp(area);
        ASSERT_NE(menu, nullptr);
        // Own window, the fitted display (ticked while fitted), and for the result Copy
        // and its backdrops.
        ASSERT_EQ(menu->actions().size(),
                  area == Probe().ResultPreview() ? 3 + Probe().BackdropItems().size() : 2);
        QAction* fit = menu->actions()[1];
        EXPECT_EQ(fit->text(), "Вписать в окно");
        EXPECT_TRUE(fit->isChecked());
        fit->trigger();
        menu->close();
        EXPECT_TRUE(natural());
        menu = PopUp(area);
        EXPECT_FALSE(menu->actions()[1]->isChecked());
        menu->actions()[1]->trigger();
        menu->close();
        EXPECT_TRUE(fitted());
    }

    // Natural size chosen: a new window keeps it, also for a large picture...
    QTest::mouseDClick(Probe().ResultPreview(), Qt::LeftButton);
    windows_ = std::make_unique<TInteractiveWindows>();
    Form().show();
    OpenThroughDialog(path);
    EXPECT_TRUE(natural());
    // ...and fitted chosen shows a small picture fitted too: centred, natural size.
    QTest::mouseDClick(Probe().ResultPreview(), Qt::LeftButton);
    windows_ = std::make_unique<TInteractiveWindows>();
    Form().show();
    OpenScan("small.bmp", TFileKind::fkBmp, 64, 48);
    EXPECT_EQ(Probe().ResultPreview()->Mode(), TPreviewMode::pmFitted);
    const QImage shown = Probe().ResultPreview()->Shown();
    ASSERT_EQ(shown.size(), QSize(252, 252));
    EXPECT_EQ(PixelAt(shown, QPoint(94, 102) + InkPoint(64, 48)), InkColor);
}

TEST_F(PreviewFit, WithoutAPictureTheMenusAreAsTheyWereAndDoubleClickDoesNothing) {
    QTest::mouseDClick(Probe().ResultPreview(), Qt::LeftButton);
    EXPECT_EQ(conversions_.Count(), 0);
    for (QWidget* area : {static_cast<QWidget*>(Probe().SourceMenuArea()),
                          static_cast<QWidget*>(Probe().ResultPreview())}) {
        QMenu* menu = PopUp(area);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->actions().size(), 1);
        menu->close();
    }
    // Nothing was chosen: a large picture still starts fitted.
    OpenScan("scan.bmp", TFileKind::fkBmp, 600, 300);
    EXPECT_EQ(Probe().PreviewMode(), TPreviewMode::pmFitted);
}

// The result preview's backdrop, from its menu while a picture is open:
// the window colour by default, a checkerboard or white through the
// transparent parts, fitted or at natural size; remembered.
TEST_F(PreviewFit, ResultPreviewBackdropIsChosenFromItsMenuAndRemembered) {
    constexpr int w = 64, h = 48;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    const QList<QAction*>& items = Probe().BackdropItems();
    const auto item = [&](const char* text) -> QAction* {
        for (QAction* action : items) {
            if (action->text() == QString::fromUtf8(text)) return action;
        }
        return nullptr;
    };
    EXPECT_EQ(Probe().ResultPreview()->Backdrop(), TBackdrop::bdWindow);
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), QPoint(1, 1)), PreviewPanelColor);
    ASSERT_NE(item("Фон: белый"), nullptr);
    item("Фон: белый")->trigger();
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), QPoint(1, 1)), clWhite);
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), InkPoint(w, h)), InkColor);
    ASSERT_NE(item("Фон: клетка"), nullptr);
    item("Фон: клетка")->trigger();
    // Two squares of the checkerboard differ; the ink stays.
    const QImage checker = Probe().ResultPreview()->Shown();
    EXPECT_NE(PixelAt(checker, QPoint(1, 1)), PixelAt(checker, QPoint(9, 1)));
    EXPECT_EQ(PixelAt(checker, InkPoint(w, h)), InkColor);
    // Fitted too: the picture, not enlarged, centred in the 252 x 252 preview.
    Form().TogglePreviewFit();
    const QImage fitted = Probe().ResultPreview()->Shown();
    const QPoint corner((252 - w) / 2, (252 - h) / 2);
    EXPECT_NE(PixelAt(fitted, corner + QPoint(1, 1)), PixelAt(fitted, corner + QPoint(9, 1)));
    EXPECT_EQ(PixelAt(fitted, corner + InkPoint(w, h)), InkColor);

    windows_ = std::make_unique<TInteractiveWindows>();
    Form().show();
    EXPECT_EQ(Probe().ResultPreview()->Backdrop(), TBackdrop::bdCheckerboard);
}

}  // namespace
}  // namespace clarovex::test
