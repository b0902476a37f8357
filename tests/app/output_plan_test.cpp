// Planning several outputs at once: repeats converted once, a shared output
// or an output that is a source refused, paths compared as the files they name.
#include "app/core/output_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace clarovex::test {
namespace {

namespace fs = std::filesystem;
using TKind = TOutputCollision::TKind;

// Each row pairs sources with outputs, and the expected results refer to files by their position
// in that list. A repeated source drops out of Kept without a collision: ./a.jpg at 1 names the
// file at 0, leaving {0}.
TEST(OutputPlan, RepeatsAreKeptOnceAndCollisionsNameTheRefusedFile) {
    const struct {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Files;
        // Only a repeat or the later writer of a shared output leaves this list. A file whose
        // output would overwrite a source stays in it, so Kept alone does not mean a plan is free
        // of collisions.
        std::vector<size_t> Kept;
        // Each entry holds the kind, the refused file, then the file it clashes with:
        // {ckBothWrite, 2, 0} refuses scan.png because scan.jpg already claims scan_TR.PNG. Order
        // matters, as entries are compared by position.
        std::vector<TOutputCollision> Collisions;
    } cases[] = {
        {"apart", {{"a.jpg", "a_TR.PNG"}, {"b.bmp", "b_TR.PNG"}}, {0, 1}, {}},
        {"a source given twice", {{"a.jpg", "a_TR.PNG"}, {"./a.jpg", "a_TR.PNG"}}, {0}, {}},
        {"two sources, one output",
         {{"scan.jpg", "scan_TR.PNG"}, {"b.bmp", "b_TR.PNG"}, {"scan.png", "scan_TR.PNG"}},
         {0, 1},
         {{TKind::ckBothWrite, 2, 0}}},
        {"an output that is a source",
         {{"one.jpg", "one_TR.PNG"}, {"one_TR.PNG", "one_TR_TR.PNG"}},
         {0, 1},
         {{TKind::ckOverSource, 0, 1}}},
        {"both, shared output first",
         {{"c.jpg", "c_TR.PNG"}, {"c_TR.PNG", "c_TR_TR.PNG"}, {"c.png", "c_TR.PNG"}},
         {0, 1},
         {{TKind::ckBothWrite, 2, 0}, {TKind::ckOverSource, 0, 1}}},
        {"a source that is its own output",
         {{"d.PNG", "d.PNG"}},
         {0},
         {{TKind::ckOverSource, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TOutputPlan plan = PlanOutputs(c.Files);
        EXPECT_EQ(plan.Kept, c.Kept);
        // A fatal check, since the loop below indexes both lists by the same i.
        ASSERT_EQ(plan.Collisions.size(), c.Collisions.size());
        for (size_t i = 0; i < c.Collisions.size(); ++i) {
            EXPECT_EQ(plan.Collisions[i].Kind, c.Collisions[i].Kind) << i;
            EXPECT_EQ(plan.Collisions[i].File, c.Collisions[i].File) << i;
            EXPECT_EQ(plan.Collisions[i].Other, c.Collisions[i].Other) << i;
        }
    }
}

TEST(OutputPlan, ALinkToASourceIsThatSource) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path folder =
        fs::temp_directory_path() / ("output_plan_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file exists before the link
    // to it is made.
    std::ofstream(folder / "one.jpg") << "x";
    fs::create_symlink(folder / "one.jpg", folder / "link.jpg");
    const std::string one = (folder / "one.jpg").string(), link = (folder / "link.jpg").string();
    // File 1 would write to link.jpg, which resolves to one.jpg, the source of file 0. The two
    // path strings differ, so comparing text would miss it.
    const TOutputPlan plan =
        PlanOutputs({{one, (folder / "one_TR.PNG").string()}, {"x.bmp", link}});
    EXPECT_EQ(plan.Kept, (std::vector<size_t>{0, 1}));
    ASSERT_EQ(plan.Collisions.size(), 1u);
    EXPECT_EQ(plan.Collisions[0].Kind, TKind::ckOverSource);
    EXPECT_EQ(plan.Collisions[0].File, 1u);
    EXPECT_EQ(plan.Collisions[0].Other, 0u);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace clarovex::test
