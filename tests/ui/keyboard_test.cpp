// The window from the keyboard: Tab reaches every control in order and shows
// where the focus is, Space and Enter work the buttons and the GIF box, and
// a burst of slider key steps costs one conversion at once and one after it.
#include <QDialog>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "app/ui/controls.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

class Keyboard : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    }

    // The controls in their Tab order.
    std::vector<QWidget*> TabOrder() {
        return {Probe().SourceMenuArea(),    Probe().ResultPreview(),  Probe().HueLoSlider(),
                Probe().HueHiSlider(),       Probe().RGBLevelSlider(), Probe().BrightnessSlider(),
                Probe().OpenButton(),        Probe().ConvertButton(),  Probe().ChooseColourButton(),
                Probe().ClearColourButton(), Probe().GifBox(),         Probe().SaveButton(),
                Probe().MinimizeButton(),    Probe().CloseButton()};
    }

    QWidget* PressOnFocus(Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        EXPECT_NE(focus, nullptr);
        if (focus != nullptr) QTest::keyClick(focus, key);
        return QApplication::focusWidget();
    }
};

TEST_F(Keyboard, TabReachesEveryControlInOrderAndBack) {
    const std::vector<QWidget*> order = TabOrder();
    // The window starts on the first slider.
    EXPECT_EQ(QApplication::focusWidget(), Probe().HueLoSlider());
    order.front()->setFocus(Qt::TabFocusReason);
    for (size_t i = 1; i <= order.size(); ++i) {
        QWidget* reached = PressOnFocus(Qt::Key_Tab);
        EXPECT_EQ(reached, order[i % order.size()]) << "step " << i;
    }
    for (size_t i = order.size(); i-- > 0;) {
        QWidget* reached = PressOnFocus(Qt::Key_Backtab);
        EXPECT_EQ(reached, order[i]) << "back to " << i;
    }
}

TEST_F(Keyboard, FocusIsVisibleOnEveryControl) {
    const std::vector<QWidget*> order = TabOrder();
    // Reached by Tab, as a user would (styles show focus after keyboard use).
    order.back()->setFocus(Qt::TabFocusReason);
    for (QWidget* control : order) {
        const QImage unfocused = control->grab().toImage();
        PressOnFocus(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), control);
        EXPECT_NE(control->grab().toImage(), unfocused) << control->metaObject()->className();
    }
}

TEST_F(Keyboard, SpaceAndEnterWorkTheButtonsAndTheGifBox) {
    // Every dialog and message box the buttons open is cancelled at once.
    TOnModal<QDialog> dialogs([](QDialog* d) { d->reject(); });
    QAbstractButton* const buttons[] = {Probe().OpenButton(),         Probe().ConvertButton(),
                                        Probe().ChooseColourButton(), Probe().ClearColourButton(),
                                        Probe().SaveButton(),         Probe().MinimizeButton()};
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        for (QAbstractButton* button : buttons) {
            SCOPED_TRACE(button->text().toStdString() + " key " + std::to_string(key));
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, key,
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(clicked.count(), 1);
            if (Form().isMinimized()) Form().showNormal();
        }
        const bool ticked = Probe().GifBox()->isChecked();
        QTest::keyClick(Probe().GifBox(), key,
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_NE(Probe().GifBox()->isChecked(), ticked) << "key " << key;
    }
    // Open, Choose colour and Save (nothing to save: its message box).
    EXPECT_EQ(dialogs.Count(), 9);
}

// Ten key steps that arrive in one go, as presses do that queued up while a
// long conversion ran.
void QueueKeySteps(QWidget* widget, Qt::Key key, int count) {
    for (int i = 0; i < count; ++i) {
        QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    }
    QCoreApplication::sendPostedEvents(widget);
}

TEST_F(Keyboard, BurstOfKeyStepsConvertsOnceAtOnceAndOnceAfterIt) {
    constexpr int w = 32, h = 24;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    TJvxSlider* level = Probe().RGBLevelSlider();
    const struct {
        Qt::Key Key;
        int Steps;
        int Value;
        TColor Paper;  // at 210 the paper (240, 238, 230) goes; at 255 it stays
    } rows[] = {{Qt::Key_Right, 10, 255, PaperColor}, {Qt::Key_Left, 5, 210, PreviewPanelColor}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Value);
        level->SetValue(row.Key == Qt::Key_Right ? 200 : 255);
        conversions_.Reset();
        QueueKeySteps(level, row.Key, row.Steps);
        EXPECT_EQ(level->Value(), row.Value);
        EXPECT_EQ(Probe().RGBLevelLabel()->text(), "RGB-уровень: " + QString::number(row.Value));
        // The burst's first step converted; its value was not the last one.
        EXPECT_EQ(conversions_.Count(), 1);
        EXPECT_NE(PixelAt(Probe().ResultPreview()->Shown(), QPoint(1, 1)), row.Paper);
        FinishKeySteps();
        EXPECT_EQ(conversions_.Count(), 2);
        EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), QPoint(1, 1)), row.Paper);
        EXPECT_FALSE(Probe().BusyLabel()->isVisible());
    }
    // After the burst, the next step converts at once again.
    conversions_.Reset();
    QTest::keyClick(level, Qt::Key_Left);
    EXPECT_EQ(conversions_.Count(), 1);
    FinishKeySteps();
    EXPECT_EQ(conversions_.Count(), 2);
}

TEST_F(Keyboard, ClosingTheWindowDropsAPendingConversion) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 16, 16);
    QueueKeySteps(Probe().HueLoSlider(), Qt::Key_Right, 3);
    ASSERT_TRUE(Probe().KeyBurstActive());
    Probe().Shutdown();
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    EXPECT_FALSE(Probe().KeyBurstActive());
    EXPECT_EQ(Probe().SourceImage(), nullptr);
    // Past the gap: nothing converts on the freed working image.
    QTest::qWait(2 * TPngForm::KeyBurstGap);
}

}  // namespace
}  // namespace clarovex::test
