// Preset=document sets the keys it names only where neither the settings
// file nor the command line gives them.
#include <gtest/gtest.h>

#include "app/core/settings.h"
#include "tests/app/image_files.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

TEST(Preset, DocumentFillsOnlyTheKeysNotGiven) {
    struct Case {
        const char* File;  // after [PARAMS]; nullptr: no settings file
        std::vector<std::pair<std::string, std::string>> CommandLine;
        bool LocalPaper, KeepGreys, AutoLevel;
        int Level;
        TEdges Edges;
    };
    constexpr TEdges Soft = TEdges::edSoft, Hard = TEdges::edHard;
    const Case cases[] = {
        {"Preset=document\n", {}, true, true, true, 200, Soft},
        {nullptr, {{"Preset", "document"}}, true, true, true, 200, Soft},
        {"Preset=document\nGreys=white\nEdges=hard\n", {}, true, false, true, 200, Hard},
        {"Preset=document\n",
         {{"Paper", "white"}, {"RGBLevel", "180"}},
         false,
         true,
         false,
         180,
         Soft},
        {"Paper=auto\n", {{"Preset", "document"}}, false, true, true, 200, Soft},
        {"Preset=none\n", {}, false, false, false, 200, Hard},
    };
    test::TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File ? c.File : "(no file)") + " " +
                     testing::PrintToString(c.CommandLine));
        const std::string ini = dir.File(c.File ? "clarovex.INI" : "none.INI");
        if (c.File != nullptr) test::WriteFileText(ini, std::string("[PARAMS]\n") + c.File);
        const TConversionOptions o = ReadSettings({ini, c.CommandLine});
        EXPECT_EQ(o.Clean.LocalPaper, c.LocalPaper);
        EXPECT_EQ(o.Clean.KeepGreys, c.KeepGreys);
        EXPECT_EQ(o.Clean.AutoLevel, c.AutoLevel);
        EXPECT_EQ(o.Rules.RGBLevel, c.Level);
        EXPECT_EQ(o.Clean.Edges, c.Edges);
        // The preset's ramp, whenever it applies (Ramp is given in no case).
        EXPECT_EQ(o.Clean.ContrastRamp, std::string(c.File ? c.File : "") != "Preset=none\n");
    }
}

}  // namespace
}  // namespace clarovex
