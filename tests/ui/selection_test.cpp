// The selection: a rectangle dragged over the result window with Shift or
// Ctrl held keeps only that part of the source for the previews, Save, Copy
// and the batch preset; Esc or the window's menu clears it, undo restores it,
// and another picture starts without one.
#include <QClipboard>
#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QtTest/QTest>

#include "app/core/settings.h"
#include "app/ui/options_form.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using Selection = WindowTest;

// A drag from one point of the picture control to another, buttons and keys as given.
void Drag(QWidget* control, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers,
          Qt::MouseButton button = Qt::LeftButton) {
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(control->mapToGlobal(at)), button, held,
                          modifiers);
        QApplication::sendEvent(control, &event);
    };
    send(QEvent::MouseButtonPress, from, button);
    send(QEvent::MouseMove, (from + to) / 2, button);
    send(QEvent::MouseMove, to, button);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// The pixels of a PNG as a reader of its own gives them.
QImage Decoded(const QByteArray& png) {
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
}

TEST_F(Selection, DraggedWithAModifierItKeepsThatPartForThePreviewsSaveAndCopy) {
    constexpr int w = 200, h = 100;
    const std::string path = OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    ChooseColor(Qt::red);
    const QImage whole =
        Decoded(QByteArray::fromStdString(DescribedConversion(path, WindowRules(clRed), false)));
    ASSERT_EQ(whole.size(), QSize(w, h));
    Form().ShowResultWindow();
    TRPForm& window = Result();
    TImageControl* picture = window.ImageR;

    // A plain drag pans, as before: no selection.
    Drag(picture, QPoint(40, 20), QPoint(90, 70), Qt::NoModifier);
    EXPECT_FALSE(Form().Selection());
    // A click with Shift selects nothing either.
    Drag(picture, QPoint(40, 20), QPoint(40, 20), Qt::ShiftModifier);
    EXPECT_FALSE(Form().Selection());

    struct TCase {
        const char* Name;
        Qt::KeyboardModifiers Modifiers;
        QPoint From, To;
        double Zoom;
        TRect Expected;  // of the source
    };
    const TCase cases[] = {
        // Over the ink's left edge: the ink point of the scan is at (50, 50).
        {"Shift at 100%", Qt::ShiftModifier, {40, 20}, {90, 70}, 1, {40, 20, 90, 70}},
        // Within the cut result, drawn backwards, at 200%: through its place in the source.
        {"Ctrl at 200% inside the selection",
         Qt::ControlModifier,
         {41, 61},
         {1, 21},
         2,
         {40, 30, 61, 51}},
        // Beyond the picture: clipped to it.
        {"beyond the picture", Qt::ShiftModifier, {10, 10}, {900, 900}, 1, {50, 40, 61, 51}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        window.SetZoom(c.Zoom);
        window.HorzScrollBar->setValue(0);
        window.VertScrollBar->setValue(0);
        Drag(picture, c.From, c.To, c.Modifiers);
        ASSERT_TRUE(Form().Selection());
        EXPECT_EQ(*Form().Selection(), c.Expected);
        const QSize size(c.Expected.Width(), c.Expected.Height());
        // The result window follows, as it does every change.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QSize(picture->Picture().Width(), picture->Picture().Height()) == size; },
            5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Probe().ResultPending(); }, 5000));
        EXPECT_EQ(QSize(Probe().ResultPreview()->Picture().Width(),
                        Probe().ResultPreview()->Picture().Height()),
                  size);
    }
    const TRect kept = *Form().Selection();
    const QImage expected = whole.copy(kept.Left, kept.Top, kept.Width(), kept.Height());

    // Save writes that part of the whole result, pixel for pixel.
    QTemporaryDir out;
    {
        TOnModal<QFileDialog> dialog([&](QFileDialog* d) { ChooseFile(d, out.filePath("kept")); });
        Form().SaveWithDialog();
        ASSERT_EQ(dialog.Count(), 1);
    }
    const QByteArray saved =
        QByteArray::fromStdString(ReadBytes(out.filePath("kept.PNG").toStdString()));
    EXPECT_EQ(Decoded(saved), expected);
    // Copy too.
    QGuiApplication::clipboard()->clear();
    Form().CopyResult();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(Decoded(mime->data("image/png")), expected);
}

TEST_F(Selection, EscOrTheMenuClearsItUndoRestoresItAnotherPictureStartsWithout) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 120, 80);
    Form().ShowResultWindow();
    TRPForm& window = Result();
    const TRect first{10, 10, 60, 50}, second{20, 15, 40, 45};
    Drag(window.ImageR, QPoint(10, 10), QPoint(60, 50), Qt::ShiftModifier);
    ASSERT_EQ(Form().Selection(), first);
    Form().SetSelection(second);

    // Esc clears, and only the next one closes the window.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(Form().Selection());
    EXPECT_TRUE(window.isVisible());
    // Undo and redo step through the selections.
    Form().Undo();
    EXPECT_EQ(Form().Selection(), second);
    Form().Undo();
    EXPECT_EQ(Form().Selection(), first);
    Form().Redo();
    EXPECT_EQ(Form().Selection(), second);
    // The menu's item, enabled only with a selection.
    emit window.ImageR->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(window.ClearSelectionAction->isEnabled());
    window.PopupMenu->close();
    window.ClearSelectionAction->trigger();
    EXPECT_FALSE(Form().Selection());
    emit window.ImageR->customContextMenuRequested(QPoint(5, 5));
    EXPECT_FALSE(window.ClearSelectionAction->isEnabled());
    window.PopupMenu->close();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());

    // Another picture: the whole of it.
    Form().SetSelection(first);
    OpenScan("other.bmp", TFileKind::fkBmp, 30, 30);
    EXPECT_FALSE(Form().Selection());
    EXPECT_EQ(Probe().ResultPreview()->Picture().Width(), 30);
}

TEST_F(Selection, TheBatchPresetKeepsItAsCropRect) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 120, 80);
    const std::string file = UserSettingsFileName();
    Form().SetSelection(TRect{7, 9, 60, 40});
    Form().SaveBatchPreset();
    EXPECT_EQ(ReadSettings(TSettingsSources{file, {}}).CropRect, (TRect{7, 9, 60, 40}));
    EXPECT_NE(ReadBytes(file).find("CropRect=7,9,53,31"), std::string::npos) << ReadBytes(file);
    // Without one, the key is gone: batch mode converts the whole page.
    Form().SetSelection(std::nullopt);
    Form().SaveBatchPreset();
    EXPECT_FALSE(ReadSettings(TSettingsSources{file, {}}).CropRect);
    EXPECT_EQ(ReadBytes(file).find("CropRect"), std::string::npos);
}

}  // namespace
}  // namespace clarovex::test
