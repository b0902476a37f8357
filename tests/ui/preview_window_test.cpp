// The preview windows, dragging by the title strips, and how the program ends.
#include <QMenu>
#include <QtTest/QTest>

#include "app/ui/controls.h"
#include "tests/ui/ui_support.h"

namespace clarovex::testing {
namespace {

using PreviewWindow = WindowTest;

TEST_F(PreviewWindow, SizeIsPicturePlusFrameAndPlaceIsBesideTheMainWindow) {
    // With nothing open the source window is only its frame.
    Form().N1Click();
    EXPECT_TRUE(Source().isVisible());
    EXPECT_EQ(Source().size(), QSize(6, 25));
    EXPECT_EQ(Source().pos(), Form().pos() + QPoint(30, 30));

    const struct {
        int Width, Height;
        QPoint MainAt;
    } rows[] = {{1000, 800, {239, 165}}, {300, 200, {10, 20}}, {17, 301, {400, 0}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Width);
        Form().move(row.MainAt);
        OpenScan("scan" + std::to_string(row.Width) + ".bmp", TFileKind::fkBmp, row.Width,
                 row.Height);
        Form().N2Click();
        EXPECT_TRUE(Result().isVisible());
        EXPECT_EQ(Result().size(), QSize(row.Width + 6, row.Height + 25));
        EXPECT_EQ(Result().pos(), row.MainAt + QPoint(30, 30));
        Form().N1Click();
        EXPECT_EQ(Source().size(), QSize(row.Width + 6, row.Height + 25));
        EXPECT_EQ(Source().pos(), row.MainAt + QPoint(30, 30));
    }
}

TEST_F(PreviewWindow, ShowsItsOwnCopyOverItsWindowColour) {
    constexpr int w = 60, h = 40;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    Form().N2Click();
    Form().N1Click();
    EXPECT_TRUE(Result().windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Result().Label1->text(), "Результат");
    EXPECT_EQ(Source().Label1->text(), "Исходная");

    const QImage shown = Result().ImageR->Shown();
    EXPECT_EQ(PixelAt(shown, QPoint(1, 1)), ColorToRGB(clBtnFace));
    EXPECT_EQ(PixelAt(shown, InkPoint(w, h)), InkColor);
    EXPECT_EQ(PixelAt(Source().ImageS->Shown(), QPoint(1, 1)), PaperColor);

    // A new conversion changes the main window's result, not the preview's.
    ChooseColor(Qt::red);
    EXPECT_EQ(PixelAt(Form().Image2->Shown(), InkPoint(w, h)), clRed);
    EXPECT_EQ(Result().ImageR->Shown(), shown);
    Form().N2Click();
    EXPECT_EQ(PixelAt(Result().ImageR->Shown(), InkPoint(w, h)), clRed);
}

TEST_F(PreviewWindow, CloseButtonOnlyHidesIt) {
    Form().N2Click();
    Result().btClose->click();
    EXPECT_FALSE(Result().isVisible());
    EXPECT_TRUE(Form().isVisible());
    Form().N2Click();
    EXPECT_TRUE(Result().isVisible());
}

TEST_F(PreviewWindow, ContextMenusOpenThePreviews) {
    const struct {
        QWidget* Area;
        QWidget* Window;
    } rows[] = {{Form().Image3, &Source()}, {Form().Image2, &Result()}};
    for (const auto& row : rows) {
        emit row.Area->customContextMenuRequested(QPoint(10, 10));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), "В отдельном окне");
        menu->actions().first()->trigger();
        menu->close();
        EXPECT_TRUE(row.Window->isVisible());
    }
}

// Watches for the application being asked to end.
class TQuitWatch : public QObject {
public:
    TQuitWatch() { qApp->installEventFilter(this); }
    bool Requested = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::Quit) Requested = true;
        return false;
    }
};

// Runs the message loop with the action posted first; true when the action
// ended the program. Otherwise the check posted after it ends the loop.
bool EndsTheProgram(const std::function<void()>& action) {
    TQuitWatch quit;
    QObject context;
    QTimer::singleShot(0, &context, action);
    QTimer::singleShot(0, &context, [&] {
        if (!quit.Requested) QCoreApplication::exit(7);
    });
    const bool ended = QApplication::exec() == 0 && quit.Requested;
    // The window system's own end request, posted when the last window went,
    // would otherwise end the next dialog's loop.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    return ended;
}

TEST_F(PreviewWindow, ClosingAPreviewKeepsTheProgramRunning) {
    Form().N1Click();
    Form().N2Click();
    EXPECT_FALSE(EndsTheProgram([&] { Result().btClose->click(); }));
    EXPECT_FALSE(EndsTheProgram([&] { Source().close(); }));
    EXPECT_TRUE(Form().isVisible());
}

TEST_F(PreviewWindow, ClosingTheMainWindowEndsTheProgram) {
    for (bool previewOpen : {false, true}) {
        SCOPED_TRACE(previewOpen);
        windows_ = std::make_unique<TInteractiveWindows>();
        Form().show();
        if (previewOpen) Form().N2Click();
        EXPECT_TRUE(EndsTheProgram([&] { Form().btClose->click(); }));
        EXPECT_FALSE(Form().isVisible());
        EXPECT_EQ(WorkImage, nullptr);
    }
}

TEST_F(PreviewWindow, TitleStripsDragTheirWindowWithAnyButton) {
    Form().N2Click();
    const struct {
        QWidget* Handle;
        QWidget* Window;
    } handles[] = {{Form().Panel1, &Form()},
                   {Form().Label1, &Form()},
                   {Form().FormIcon, &Form()},
                   {Result().Panel2, &Result()}};
    for (const auto& handle : handles) {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            SCOPED_TRACE(handle.Handle->metaObject()->className());
            const QPoint start = handle.Window->pos();
            const QPoint at(5, 5);
            QTest::mousePress(handle.Handle, button, {}, at);
            QTest::mouseMove(handle.Handle, at + QPoint(25, 12));
            QTest::mouseRelease(handle.Handle, button, {}, at + QPoint(25, 12));
            EXPECT_EQ(handle.Window->pos(), start + QPoint(25, 12));
        }
    }
}

TEST_F(PreviewWindow, SourcePictureCanBePushedAroundUntilShownAgain) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 200, 100);
    Form().N1Click();
    const QPoint home = Source().Panel5->pos();
    EXPECT_EQ(home, QPoint(3, 23));
    const QPoint at(20, 20);
    QTest::mousePress(Source().ImageS, Qt::RightButton, {}, at);
    QTest::mouseMove(Source().ImageS, at + QPoint(-30, 15));
    QTest::mouseRelease(Source().ImageS, Qt::RightButton, {}, at + QPoint(-30, 15));
    EXPECT_EQ(Source().Panel5->pos(), home + QPoint(-30, 15));
    EXPECT_EQ(Source().pos(), Form().pos() + QPoint(30, 30));
    Form().N1Click();
    EXPECT_EQ(Source().Panel5->pos(), home);
}

}  // namespace
}  // namespace clarovex::testing
