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

// A PDF of two pages of different shapes (written here with its
// cross-reference table) opens on its first page, rendered at 300 dpi.
TEST_F(OpenSources, APdfOfTwoPagesOpensOnItsFirstPage) {
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 36 72] /Contents 5 0 R >>",
        "<< /Length 23 >>\nstream\n0 0 0 rg 0 0 18 18 re f\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        const std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const std::string path = Path("scan.pdf");
    test::WriteFileText(path, pdf);
    OpenThroughDialog(path);
    EXPECT_EQ(Form().Image1->Picture().Width(), 300);
    EXPECT_EQ(Form().Image1->Picture().Height(), 150);
}

}  // namespace
}  // namespace clarovex
