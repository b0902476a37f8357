// The window's Open dialog: the described filter first, then every format
// of the source table, through which a Netpbm file opens like any other.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <string>
#include <vector>

#include "app/core/source_formats.h"
#include "app/ui/controls.h"
#include "app/ui/ui_texts.h"
#include "tests/support/test_files.h"
#include "tests/ui/ui_support.h"

namespace clarovex {
namespace {

class OpenSources : public test::WindowTest {};

TEST_F(OpenSources, DialogOffersTheDescribedFilterThenEverySourceFormat) {
    QStringList filters;
    QString selected;
    test::TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
        filters = d->nameFilters();
        selected = d->selectedNameFilter();
        static_cast<QDialog*>(d)->reject();
    });
    Form().Button1->click();
    ASSERT_EQ(dialog.Count(), 1);
    ASSERT_EQ(filters.size(), 2);
    // The described filter, with every extension of its kinds (.jpeg too).
    EXPECT_EQ(
        filters[0],
        QtNameFilters(
            (std::string(texts::OpenFilterDescription) + "|*.jpg;*.jpeg;*.bmp;*.png").c_str())[0]);
    // The dialog opens on the described filter (it names it without the patterns Qt reads).
    EXPECT_TRUE(!selected.isEmpty() && filters[0].startsWith(selected)) << selected.toStdString();
    for (const TSourceFormat* f = SourceFormatsBegin(); f != SourceFormatsEnd(); ++f) {
        // "*.TIFF" becomes "*.[tT][iI][fF][fF]".
        QString pattern = "*.";
        for (const char* c = f->Extension + 1; *c; ++c)
            pattern += QString("[") + QChar(*c).toLower() + QChar(*c) + "]";
        EXPECT_TRUE(filters[1].contains(pattern + " ") || filters[1].contains(pattern + ")"))
            << f->Extension << " in " << filters[1].toStdString();
    }
}

TEST_F(OpenSources, ANetpbmFileOpensThroughTheDialog) {
    const std::string path = Path("seal.PPM");
    std::vector<uint8_t> ppm = {'P', '6', ' ', '5', ' ', '3', ' ', '2', '5', '5', '\n'};
    for (int i = 0; i < 5 * 3; ++i) ppm.insert(ppm.end(), {30, 40, 160});
    test::WriteFileBytes(path, ppm);
    OpenThroughDialog(path);
    EXPECT_EQ(Form().Image1->Picture().Width(), 5);
    EXPECT_EQ(Form().Image1->Picture().Height(), 3);
}

}  // namespace
}  // namespace clarovex
