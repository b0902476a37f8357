// Undo and redo over the window's settings: sliders (a run of moves is one
// step), print colour, GIF box, the panel's values and a reset; each step
// shown converted.
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest/QTest>
#include <string>
#include <vector>

#include "app/ui/options_form.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

class Undo : public WindowTest {
protected:
    void Press(Qt::KeyboardModifiers modifiers) {
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(&Form(), Qt::Key_Z, modifiers);
    }
    void UndoKey() { Press(Qt::ControlModifier); }
    void RedoKey() { Press(Qt::ControlModifier | Qt::ShiftModifier); }
    TOptionsForm& Panel() {
        Probe().OptionsButton()->click();
        return *Form().OptionsForm();
    }
    // What undo restores, as the window shows it.
    std::string State() {
        std::string values;
        for (const auto& [key, value] : Probe().OptionValues()) values += key + "=" + value + ";";
        return std::to_string(Probe().HueLoSlider()->Value()) + " " +
               std::to_string(Probe().RGBLevelSlider()->Value()) + " colour " +
               std::to_string(Probe().PrintColourCell()->Color()) + " " +
               Probe().Swatch()->Caption().toStdString() +
               (Probe().GifBox()->isChecked() ? " gif " : " png ") + values;
    }
};

TEST_F(Undo, EveryChangeIsUndoneAndRedoneInTurn) {
    constexpr int w = 64, h = 48;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    std::vector<std::string> states{State()};
    // A run of slider moves: one step.
    for (int value : {190, 180, 170}) Probe().RGBLevelSlider()->SetValue(value);
    ASSERT_TRUE(Probe().UndoPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe().UndoPending(); }, 5000));
    states.push_back(State());
    ChooseColor(Qt::red);
    states.push_back(State());
    Probe().GifBox()->setChecked(true);
    states.push_back(State());
    qobject_cast<QCheckBox*>(Panel().Editor("Crop"))->setChecked(true);
    states.push_back(State());
    Probe().ClearColourButton()->click();
    states.push_back(State());
    Panel().ResetButton->click();
    states.push_back(State());
    // Every step changed something (the reset goes back to the start's state).
    for (size_t i = 1; i < states.size(); ++i) ASSERT_NE(states[i], states[i - 1]) << i;
    EXPECT_EQ(states.back(), states[0]);

    for (size_t i = states.size() - 1; i-- > 0;) {
        UndoKey();
        EXPECT_EQ(State(), states[i]) << "undo to " << i;
    }
    // Nothing before the start.
    UndoKey();
    EXPECT_EQ(State(), states[0]);
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), InkPoint(w, h)), InkColor);
    EXPECT_FALSE(qobject_cast<QCheckBox*>(Panel().Editor("Crop"))->isChecked());
    for (size_t i = 1; i < states.size(); ++i) {
        RedoKey();
        EXPECT_EQ(State(), states[i]) << "redo to " << i;
        if (i == 2) {
            EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), InkPoint(w, h)), clRed);
        }
    }
    RedoKey();
    EXPECT_EQ(State(), states.back());

    // A change after an undo drops what could be redone.
    UndoKey();
    Probe().GifBox()->setChecked(!Probe().GifBox()->isChecked());
    const std::string changed = State();
    RedoKey();
    EXPECT_EQ(State(), changed);
}

}  // namespace
}  // namespace clarovex::test
