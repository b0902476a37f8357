// The preview windows, dragging by the title strips, and how the program ends.
#include <QMenu>
#include <QScreen>
#include <QtTest/QTest>

#include "app/ui/controls.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using PreviewWindow = WindowTest;

// The window's size is the picture's plus 6 across and 25 down, so with no picture it is 6 x 25.
// Its place is worked out on each show from where the main window stands, 30 right and 30 down.
TEST_F(PreviewWindow, SizeIsPicturePlusFrameAndPlaceIsBesideTheMainWindow) {
    // With nothing open the source window is only its frame.
    Form().ShowSourceWindow();
    EXPECT_TRUE(Source().isVisible());
    EXPECT_EQ(Source().size(), QSize(6, 25));
    EXPECT_EQ(Source().pos(), Form().pos() + QPoint(30, 30));

    // The first row just fits the 1280 x 1024 screen: 239 + 30 + 1006 = 1275 across and 165 + 30 +
    // 825 = 1020 down. A main window a few pixels further out would have the preview pushed back
    // inside, and the plain offset of 30 would no longer hold.
    const struct {
        int Width, Height;
        QPoint MainAt;
    } rows[] = {{1000, 800, {239, 165}}, {300, 200, {10, 20}}, {17, 301, {400, 0}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Width);
        // The move has to come before the show, since the preview takes its place from the main
        // window at that moment and does not follow it later.
        Form().move(row.MainAt);
        OpenScan("scan" + std::to_string(row.Width) + ".bmp", TFileKind::fkBmp, row.Width,
                 row.Height);
        Form().ShowResultWindow();
        EXPECT_TRUE(Result().isVisible());
        EXPECT_EQ(Result().size(), QSize(row.Width + 6, row.Height + 25));
        EXPECT_EQ(Result().pos(), row.MainAt + QPoint(30, 30));
        Form().ShowSourceWindow();
        EXPECT_EQ(Source().size(), QSize(row.Width + 6, row.Height + 25));
        EXPECT_EQ(Source().pos(), row.MainAt + QPoint(30, 30));
    }
}

// The result window holds the picture it was given when shown. The main window's later conversions
// reach it at the next ShowResultWindow, not before.
TEST_F(PreviewWindow, ShowsItsOwnCopyOverItsWindowColour) {
    constexpr int w = 60, h = 40;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    Form().ShowResultWindow();
    Form().ShowSourceWindow();
    EXPECT_TRUE(Result().windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Result().Label1->text(), "Результат");
    EXPECT_EQ(Source().Label1->text(), "Исходная");

    // Kept for the comparison after the recolouring below, which must find the very same pixels.
    const QImage shown = Result().ImageR->Shown();
    // Paper is transparent in the result, so the window's own colour comes through at the corner;
    // the source picture is opaque and shows its paper there.
    EXPECT_EQ(PixelAt(shown, QPoint(1, 1)), ColorToRGB(clBtnFace));
    EXPECT_EQ(PixelAt(shown, InkPoint(w, h)), InkColor);
    EXPECT_EQ(PixelAt(Source().ImageS->Shown(), QPoint(1, 1)), PaperColor);

    // A new conversion changes the main window's result, not the preview's.
    ChooseColor(Qt::red);
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), InkPoint(w, h)), clRed);
    EXPECT_EQ(Result().ImageR->Shown(), shown);
    // Showing a window that is already open is what hands it the new picture.
    Form().ShowResultWindow();
    EXPECT_EQ(PixelAt(Result().ImageR->Shown(), InkPoint(w, h)), clRed);
}

// The button hides the window without destroying it: the same object is shown again at the end,
// and the main window is not touched.
TEST_F(PreviewWindow, CloseButtonOnlyHidesIt) {
    Form().ShowResultWindow();
    Result().btClose->click();
    EXPECT_FALSE(Result().isVisible());
    EXPECT_TRUE(Form().isVisible());
    Form().ShowResultWindow();
    EXPECT_TRUE(Result().isVisible());
}

// No picture is opened here on purpose: with one, the menus get further entries (the fitted
// display, and Copy and the backdrops for the result), and the count of 1 would fail.
TEST_F(PreviewWindow, ContextMenusOpenThePreviews) {
    const struct {
        QWidget* Area;
        QWidget* Window;
    } rows[] = {{Probe().SourceMenuArea(), &Source()}, {Probe().ResultPreview(), &Result()}};
    for (const auto& row : rows) {
        // The signal is emitted directly in place of a right click. The menu must pop up without
        // blocking, or the next line, which looks it up as the active popup, would not be reached
        // while it is open.
        emit row.Area->customContextMenuRequested(QPoint(10, 10));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), "В отдельном окне");
        menu->actions().first()->trigger();
        // Triggering an action from code leaves the popup open, so it is closed by hand; otherwise
        // the next pass could find this menu as the active one.
        menu->close();
        EXPECT_TRUE(row.Window->isVisible());
    }
}

// Both ways of closing are tried, the window's own button and a plain close(), and the main window
// has to outlive them.
TEST_F(PreviewWindow, ClosingAPreviewKeepsTheProgramRunning) {
    Form().ShowSourceWindow();
    Form().ShowResultWindow();
    EXPECT_FALSE(EndsTheProgram([&] { Result().btClose->click(); }));
    EXPECT_FALSE(EndsTheProgram([&] { Source().close(); }));
    EXPECT_TRUE(Form().isVisible());
}

TEST_F(PreviewWindow, ClosingTheMainWindowEndsTheProgram) {
    for (bool previewOpen : {false, true}) {
        SCOPED_TRACE(previewOpen);
        // Each pass needs new windows, because the pass before it closed the main one.
        windows_ = std::make_unique<TInteractiveWindows>();
        Form().show();
        // In the second pass a preview is still on the screen when the main window closes; it must
        // not keep the program alive.
        if (previewOpen) Form().ShowResultWindow();
        EXPECT_TRUE(EndsTheProgram([&] { Probe().CloseButton()->click(); }));
        EXPECT_FALSE(Form().isVisible());
        EXPECT_EQ(Probe().SourceImage(), nullptr);
    }
}

// Four handles are dragged with three buttons each. The start is read anew in every pass, as the
// windows are not put back and drift by (25, 12) per drag.
TEST_F(PreviewWindow, TitleStripsDragTheirWindowWithAnyButton) {
    Form().ShowResultWindow();
    const struct {
        QWidget* Handle;
        QWidget* Window;
    } handles[] = {{Probe().TitleStrip(), &Form()},
                   {Probe().TitleLabel(), &Form()},
                   {Probe().Icon(), &Form()},
                   {Result().Panel2, &Result()}};
    for (const auto& handle : handles) {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            SCOPED_TRACE(handle.Handle->metaObject()->className());
            const QPoint start = handle.Window->pos();
            const QPoint at(5, 5);
            QTest::mousePress(handle.Handle, button, {}, at);
            QTest::mouseMove(handle.Handle, at + QPoint(25, 12));
            // Positions are relative to the handle, which has moved with its window by now, so
            // this release lies another (25, 12) further on the screen. The window must stay where
            // the move left it: a release that moved it too would show up as a wrong place below.
            QTest::mouseRelease(handle.Handle, button, {}, at + QPoint(25, 12));
            EXPECT_EQ(handle.Window->pos(), start + QPoint(25, 12));
        }
    }
}

// Mouse events as the window system delivers them to the pressed widget:
// the pointer's place on the screen is `offset` from where it was pressed.
class TPointer {
public:
    // The screen position of the press is taken once, here. Offsets stay measured from that point
    // even after the widget has moved under the pointer, so a pointer must be made before the drag
    // begins.
    TPointer(QWidget* widget, QPoint at)
        : widget_(widget), at_(at), origin_(widget->mapToGlobal(at)) {}
    // `button` is the one that changed, NoButton for a move; `held` is the state after the event,
    // so a release leaves its own button out. The event is delivered before the call returns, and
    // its effect can be checked at once. The position within the widget is not corrected for a
    // window that has moved; the screen position is the one to rely on.
    void Send(QEvent::Type type, QPoint offset, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at_ + offset), QPointF(origin_ + offset), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(widget_, &event);
    }

private:
    // Not owned; the widget must outlive the pointer.
    QWidget* widget_;
    QPoint at_, origin_;
};

// The left button hands the drag to the window system, the other two are followed by the program
// itself. DragWindow is called directly with a made-up press, so that the system's move can be
// replaced by a counter.
TEST_F(PreviewWindow, OnlyTheLeftButtonUsesTheWindowSystemsMove) {
    Form().ShowResultWindow();
    const struct {
        QWidget* Handle;
        QWidget* Window;
    } handles[] = {{Probe().TitleStrip(), &Form()}, {Result().Panel2, &Result()}};
    for (const auto& handle : handles) {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            SCOPED_TRACE(std::string(handle.Window->objectName().toStdString()) + " button " +
                         std::to_string(button));
            // A window system that moves windows: it follows button 1 only.
            int systemMoves = 0;
            // Returning true means the system took the drag over. This one moves nothing, so a
            // left drag must leave the window at its start; any movement would mean the program
            // follows the pointer as well.
            const TSystemMove systemMove = [&](QWindow*) {
                ++systemMoves;
                return true;
            };
            const bool left = button == Qt::LeftButton;
            const QPoint start = handle.Window->pos();
            TPointer pointer(handle.Handle, QPoint(5, 5));
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                              QPointF(handle.Handle->mapToGlobal(QPoint(5, 5))), button, button,
                              Qt::NoModifier);
            DragWindow(handle.Window, handle.Handle, &press, systemMove);
            pointer.Send(QEvent::MouseMove, QPoint(25, 12), Qt::NoButton, button);
            EXPECT_EQ(systemMoves, left ? 1 : 0);
            EXPECT_EQ(handle.Window->pos(), start + (left ? QPoint() : QPoint(25, 12)));
            // Another button's release does not end it; its own does.
            if (!left) {
                // The left button is let go while the dragging one is still held, so the drag goes
                // on. The next move is 30 from the press, not 30 more, hence start + (30, 12) and
                // not start + (55, 24).
                pointer.Send(QEvent::MouseButtonRelease, QPoint(25, 12), Qt::LeftButton, button);
                pointer.Send(QEvent::MouseMove, QPoint(30, 12), Qt::NoButton, button);
                EXPECT_EQ(handle.Window->pos(), start + QPoint(30, 12));
            }
            pointer.Send(QEvent::MouseButtonRelease, QPoint(30, 12), button, Qt::NoButton);
            const QPoint after = handle.Window->pos();
            pointer.Send(QEvent::MouseMove, QPoint(90, 70), Qt::NoButton, Qt::NoButton);
            // Gives anything the release left in the queue its chance to move the window before
            // the check.
            QApplication::processEvents();
            EXPECT_EQ(handle.Window->pos(), after) << "still following after the release";
            // Put back so that the window does not wander off over the passes.
            handle.Window->move(start);
        }
    }
}

// A press and its release that arrive in one batch of events, as a click
// sent at once: the window system is never asked to move the window (it would
// follow the pointer after the release), and nothing follows the pointer
// after it. With a move in between, the window system moves it, once.
TEST_F(PreviewWindow, ClickOnTheTitleStripInOneBatchStartsNoMove) {
    Form().ShowResultWindow();
    for (QWidget* window : {static_cast<QWidget*>(&Form()), static_cast<QWidget*>(&Result())}) {
        for (bool moved : {false, true}) {
            SCOPED_TRACE(window->objectName().toStdString() + (moved ? " moved" : ""));
            int systemMoves = 0;
            // A title strip whose press asks a window system that moves windows.
            QWidget strip(window);
            // The strip lives on the stack as a child of the window. It is destroyed at the end of
            // each pass, which takes it off its parent, and before the counter that its handler
            // refers to.
            strip.setGeometry(0, 0, 100, 23);
            OnMouseDown(&strip, [&](QMouseEvent* press) {
                DragWindow(window, &strip, press, [&](QWindow*) {
                    ++systemMoves;
                    return true;
                });
            });
            const QPoint start = window->pos();
            const QPoint at(5, 5), global = strip.mapToGlobal(at);
            const auto post = [&](QEvent::Type type, QPoint offset, Qt::MouseButton button,
                                  Qt::MouseButtons held) {
                // Posted, not sent: the events wait in the queue until processEvents, so press and
                // release are both there before the first is handled. The queue takes ownership,
                // which is why each event is made with new.
                QCoreApplication::postEvent(
                    &strip, new QMouseEvent(type, QPointF(at + offset), QPointF(global + offset),
                                            button, held, Qt::NoModifier));
            };
            post(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::LeftButton);
            if (moved) post(QEvent::MouseMove, QPoint(9, 4), Qt::NoButton, Qt::LeftButton);
            post(QEvent::MouseButtonRelease, QPoint(9, 4), Qt::LeftButton, Qt::NoButton);
            QCoreApplication::processEvents();
            // The press alone asks for nothing. The request comes with the first move while the
            // button is held, so the plain click counts 0 and the drag 1.
            EXPECT_EQ(systemMoves, moved ? 1 : 0);
            // A late move with no button held must neither start a system move nor shift the
            // window.
            post(QEvent::MouseMove, QPoint(60, 40), Qt::NoButton, Qt::NoButton);
            QCoreApplication::processEvents();
            EXPECT_EQ(window->pos(), start);
            EXPECT_EQ(systemMoves, moved ? 1 : 0);
        }
    }
}

// The right and bottom frames resize the window (the bottom frame's right
// end both ways), within the screen and down to a least size; the picture
// keeps its zoom and scrolls when the window is smaller than it.
TEST_F(PreviewWindow, FramesResizeTheWindowWithinTheScreen) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 200, 100);
    Form().ShowResultWindow();
    TRPForm& window = Result();
    const QRect area = window.screen()->availableGeometry();
    // 200 + 6 by 100 + 25; the drags below build on this size.
    ASSERT_EQ(window.size(), QSize(206, 125));
    // Each drag starts from the size the one before it left. The right frame changes the width
    // alone (206 + 40 = 246, the 30 down ignored), the bottom frame the height alone (125 + 30 =
    // 155). Gripped at x 240 of 246, the bottom frame changes both: 246 - 60 = 186 and 155 - 20 =
    // 135. The last two run into the limits, the least width and the screen's bottom edge, where 1
    // is added because QRect's bottom() is the last row inside.
    const struct {
        QWidget* Frame;
        QPoint At;
        QPoint Moved;
        QSize Size;
    } drags[] = {
        {window.Panel4, QPoint(1, 20), QPoint(40, 30), QSize(246, 125)},
        {window.Panel1, QPoint(20, 1), QPoint(40, 30), QSize(246, 155)},
        {window.Panel1, QPoint(240, 1), QPoint(-60, -20), QSize(186, 135)},
        {window.Panel4, QPoint(1, 20), QPoint(-500, 0),
         QSize(TPreviewForm::MinimumSize.width(), 135)},
        {window.Panel1, QPoint(100, 1), QPoint(0, 5000),
         QSize(TPreviewForm::MinimumSize.width(), area.bottom() + 1 - window.y())},
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(std::to_string(drag.Size.width()) + "x" + std::to_string(drag.Size.height()));
        // Made anew for each drag, as the frames have moved with the edges and the grip is given
        // in the frame's own coordinates.
        TPointer pointer(drag.Frame, drag.At);
        pointer.Send(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::LeftButton);
        pointer.Send(QEvent::MouseMove, drag.Moved, Qt::NoButton, Qt::LeftButton);
        pointer.Send(QEvent::MouseButtonRelease, drag.Moved, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(window.size(), drag.Size);
        // The frame follows the window's edges.
        EXPECT_EQ(window.Panel4->geometry().right(), window.width() - 1);
        EXPECT_EQ(window.Panel1->geometry().bottom(), window.height() - 1);
    }
    // The window is now narrower than the picture, which scrolls instead of being zoomed down to
    // fit.
    EXPECT_TRUE(window.HorzScrollBar->isVisible());
    EXPECT_DOUBLE_EQ(window.Zoom(), 1);
    // After the release the pointer moves the window no more.
    TPointer pointer(window.Panel4, QPoint(1, 20));
    const QSize after = window.size();
    pointer.Send(QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.size(), after);
}

// A picture larger than the screen opens whole: zoomed to fit the window
// the screen leaves, centred, its zoom in the title strip; shown again, the
// same. One that fits opens at 100% as always.
TEST_F(PreviewWindow, LargePictureOpensFittedAndCentred) {
    const QRect area = Form().screen()->availableGeometry();
    // The cases count on this screen: 1500 x 1400 is too large both ways, 3000 x 700 in width
    // alone, and 1000 x 900 needs 1006 x 925 and fits.
    ASSERT_EQ(area.size(), QSize(1280, 1024));
    const struct {
        int Width, Height;
        bool Fitted;
    } cases[] = {{1500, 1400, true}, {3000, 700, true}, {1000, 900, false}};
    for (const auto& c : cases) {
        OpenScan("scan.bmp", TFileKind::fkBmp, c.Width, c.Height);
        for (bool source : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << c.Width << " x " << c.Height << (source ? " source" : " result"));
            TPreviewForm& window = source ? static_cast<TPreviewForm&>(Source()) : Result();
            // Shown twice without closing: the second show must not fit the picture again to a
            // different zoom or place.
            for (int shown = 0; shown < 2; ++shown) {
                source ? Form().ShowSourceWindow() : Form().ShowResultWindow();
                EXPECT_FALSE(window.HorzScrollBar->isVisible());
                EXPECT_FALSE(window.VertScrollBar->isVisible());
                if (!c.Fitted) {
                    EXPECT_EQ(window.Zoom(), 1);
                    EXPECT_EQ(window.size(), QSize(c.Width + 6, c.Height + 25));
                    continue;
                }
                EXPECT_TRUE(area.contains(window.geometry()));
                // The area inside the frame: 3 at the left and right, 23 for the title strip and 3
                // at the bottom.
                const QRect client(3, 23, window.width() - 6, window.height() - 26);
                // The tighter direction decides. For 1500 x 1400 in a window filling the screen
                // the client area is 1274 x 998, giving 0.849 across and 0.713 down, so the zoom
                // is 0.713 and the label reads 71%.
                const double fit =
                    std::min(double(client.width()) / c.Width, double(client.height()) / c.Height);
                EXPECT_DOUBLE_EQ(window.Zoom(), fit);
                EXPECT_TRUE(window.ZoomLabel->isVisible());
                EXPECT_EQ(window.ZoomLabel->text(), QString("%1%").arg(std::lround(fit * 100)));
                // Whole and centred in the client area.
                QWidget* content =
                    source ? static_cast<QWidget*>(Source().Panel5) : Result().ImageR;
                const QRect shownAt = content->geometry();
                EXPECT_TRUE(client.contains(shownAt)) << shownAt.x() << "," << shownAt.y();
                EXPECT_NEAR(shownAt.width(), c.Width * fit, 1);
                EXPECT_NEAR(shownAt.height(), c.Height * fit, 1);
                // Left and right margins are equal but for one pixel, since an odd remainder
                // cannot be halved.
                EXPECT_NEAR(shownAt.left() - client.left(), client.right() - shownAt.right(), 1);
                EXPECT_NEAR(shownAt.top() - client.top(), client.bottom() - shownAt.bottom(), 1);
            }
            window.close();
        }
    }
}

TEST_F(PreviewWindow, LargePictureStaysInsideTheScreenAndScrolls) {
    const QRect area = Form().screen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(1280, 1024));
    OpenScan("a4.bmp", TFileKind::fkBmp, 1500, 1400);
    for (bool source : {true, false}) {
        SCOPED_TRACE(source ? "source" : "result");
        TPreviewForm& window = source ? static_cast<TPreviewForm&>(Source()) : Result();
        source ? Form().ShowSourceWindow() : Form().ShowResultWindow();
        EXPECT_TRUE(window.isVisible());
        // Too large both ways, the window gives up its place beside the main window and takes the
        // whole available screen.
        EXPECT_EQ(window.geometry(), area);
        // Brought to screen coordinates to be compared with the screen: on a window that ran over
        // the edge the close button would be out of reach.
        const QRect close(window.btClose->mapToGlobal(QPoint(0, 0)), window.btClose->size());
        EXPECT_TRUE(area.contains(close));
        EXPECT_TRUE(window.btClose->isVisible());

        // It opens fitted (LargePictureOpensFittedAndCentred); at 100% it scrolls.
        QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
        ASSERT_EQ(window.Zoom(), 1);
        // Scrolled to the far corner, the picture's last shown pixel meets
        // the scroll bars.
        ASSERT_TRUE(window.HorzScrollBar->isVisible());
        ASSERT_TRUE(window.VertScrollBar->isVisible());
        window.HorzScrollBar->setValue(window.HorzScrollBar->maximum());
        window.VertScrollBar->setValue(window.VertScrollBar->maximum());
        QWidget* content = source ? static_cast<QWidget*>(Source().Panel5) : Result().ImageR;
        const QRect shown = content->geometry();
        // One row less than the picture: the window adds 25 to the picture's height, while the
        // title strip and the bottom frame take 23 + 3 = 26.
        EXPECT_EQ(shown.size(), QSize(1500, 1400 - 1));
        EXPECT_EQ(shown.right() + 1, window.VertScrollBar->geometry().left());
        EXPECT_EQ(shown.bottom() + 1, window.HorzScrollBar->geometry().top());
        // Keys scroll too.
        QTest::keyClick(&window, Qt::Key_PageUp);
        EXPECT_LT(window.VertScrollBar->value(), window.VertScrollBar->maximum());
        // The scroll bar counts in pixels: at 0 the picture starts right under the title strip, at
        // 23, and each step lifts it by one.
        EXPECT_EQ(content->geometry().top(), 23 - window.VertScrollBar->value());

        // Esc closes it.
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(PreviewWindow, NearTheScreensEdgeTheWindowMovesBackInside) {
    const QRect area = Form().screen()->availableGeometry();
    OpenScan("scan.bmp", TFileKind::fkBmp, 1000, 800);
    // A window that would cross the right or bottom edge is set against it: 1280 - 1006 = 274 and
    // 1024 - 825 = 199. Above and left of the screen, -200 + 30 and -100 + 30 both become 0. The
    // last row fits and keeps its offset of 30.
    const struct {
        QPoint MainAt;
        QPoint Expected;
    } rows[] = {{{600, 500}, {274, 199}}, {{-200, -100}, {0, 0}}, {{100, 50}, {130, 80}}};
    for (const auto& row : rows) {
        Form().move(row.MainAt);
        Form().ShowResultWindow();
        EXPECT_EQ(Result().geometry(), QRect(row.Expected, QSize(1006, 825)));
        EXPECT_TRUE(area.contains(Result().geometry()));
        // The window is moved, not shrunk, so the picture still needs no scroll bars.
        EXPECT_FALSE(Result().HorzScrollBar->isVisible());
        EXPECT_FALSE(Result().VertScrollBar->isVisible());
    }
}

// Dragging the picture with the right button moves it inside its window, while the window stays in
// place. It may go past the frame: 3 - 30 puts its left edge at -27. The shift lasts until the
// window is shown again.
TEST_F(PreviewWindow, SourcePictureCanBePushedAroundUntilShownAgain) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 200, 100);
    Form().ShowSourceWindow();
    const QPoint home = Source().Panel5->pos();
    EXPECT_EQ(home, QPoint(3, 23));
    const QPoint at(20, 20);
    QTest::mousePress(Source().ImageS, Qt::RightButton, {}, at);
    QTest::mouseMove(Source().ImageS, at + QPoint(-30, 15));
    QTest::mouseRelease(Source().ImageS, Qt::RightButton, {}, at + QPoint(-30, 15));
    EXPECT_EQ(Source().Panel5->pos(), home + QPoint(-30, 15));
    EXPECT_EQ(Source().pos(), Form().pos() + QPoint(30, 30));
    Form().ShowSourceWindow();
    EXPECT_EQ(Source().Panel5->pos(), home);
}

}  // namespace
}  // namespace clarovex::test
