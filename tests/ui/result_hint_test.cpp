// The hint line says what the conversion said of the result shown: a speck
// size counted at an assumed resolution, and it goes once the setting does.
#include <QLineEdit>
#include <QtTest/QTest>

#include "app/ui/options_form.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

class ResultHint : public WindowTest {};

TEST_F(ResultHint, ShowsWhatTheConversionSaidOfTheResult) {
    const QString off = "Перекраска выключена: цвет печати не выбран";
    // A PNG without pHYs states no resolution.
    OpenScan("scan.png", TFileKind::fkPng, 300, 200);
    EXPECT_EQ(Probe().Hint()->text(), off);
    Probe().OptionsButton()->click();
    ASSERT_NE(Form().OptionsForm(), nullptr);
    auto* specks = qobject_cast<QLineEdit*>(Form().OptionsForm()->Editor("Specks"));
    ASSERT_NE(specks, nullptr);
    specks->setText("0.2mm2");
    EXPECT_EQ(Probe().Hint()->text(),
              "Specks=0.2mm2: the source states no resolution; 300 dpi is assumed (28 pixels)");
    specks->setText("12");
    EXPECT_EQ(Probe().Hint()->text(), off);
}

}  // namespace
}  // namespace clarovex::test
