// What a big scan leaves behind: once a smaller picture is opened, the
// buffers made for the big one (its working image, the preview windows'
// copies and zoom halves, the source the result window compares with) are
// given back, and the program's resident size comes back near where it was.
#include <QtTest/QTest>
#include <fstream>
#include <iostream>

#include "tests/support/test_files.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

// Resident set size in mebibytes.
double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(getpagesize()) / (1024.0 * 1024.0);
}

using Memory = WindowTest;

TEST_F(Memory, ASmallerPictureOpenedLetsTheBigOnesBuffersGo) {
    // Freed blocks wait in the sanitizer's quarantine.
    if (test::UnderAddressSanitizer) GTEST_SKIP() << "the address sanitizer keeps freed memory";
    const auto converted = [&] {
        return QTest::qWaitFor([&] { return !Probe().ResultPending(); }, 20000);
    };
    // Both windows have been shown once, so that what they keep is counted.
    OpenScan("small.bmp", TFileKind::fkBmp, 200, 100);
    Form().ShowSourceWindow();
    Form().ShowResultWindow();
    ASSERT_TRUE(converted());
    const double before = ResidentMb();

    // A 3000 x 4000 scan (36 MB as 24-bit), in both windows, zoomed out (halves made).
    OpenScan("big.bmp", TFileKind::fkBmp, 3000, 4000);
    ASSERT_TRUE(converted());
    Form().ShowSourceWindow();
    Form().ShowResultWindow();
    for (TPreviewForm* window :
         {static_cast<TPreviewForm*>(&Source()), static_cast<TPreviewForm*>(&Result())}) {
        window->SetZoom(0.25);
        window->grab();
    }
    const double big = ResidentMb();
    Source().btClose->click();
    Result().btClose->click();

    OpenScan("other.bmp", TFileKind::fkBmp, 200, 100);
    ASSERT_TRUE(converted());
    const double after = ResidentMb();
    std::cout << "resident MB: small " << before << ", big " << big << ", small again " << after
              << "\n";
    ASSERT_GT(big - before, 150);  // the big picture did cost what it should
    EXPECT_LT(after - before, (big - before) / 4);
    // The hidden windows start again from nothing; shown, they take the new picture.
    EXPECT_EQ(Result().ImageR->Picture().Graphic(), nullptr);
    EXPECT_EQ(Source().ImageS->Picture().Graphic(), nullptr);
    Form().ShowResultWindow();
    EXPECT_EQ(Result().ImageR->Picture().Width(), 200);
}

}  // namespace
}  // namespace clarovex::test
