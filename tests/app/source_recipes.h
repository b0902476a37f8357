// Sources made by recipe with the formats' own tools (netpbm, libtiff's
// tools...), run through a shell in the test's folder, and the check that a
// source loads into the same working bitmap as a PNG of the same picture.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "tests/support/test_files.h"

namespace clarovex::test {

// True when every program is on PATH; the test skips otherwise.
bool HaveTools(const std::vector<std::string>& programs);

// Runs `command` with /bin/sh in `folder`; fails the test when it fails.
testing::AssertionResult RunRecipe(const std::string& folder, const std::string& command);

// A picture of many colours (a gradient, a few inks, noise) written by libpng,
// RGB or with an alpha ramp across it.
void WritePicturePng(const std::string& path, int width, int height, bool alpha);

// Loads the file as every front end does (its extension's table entry).
std::unique_ptr<TWorkingImage> LoadAsFrontEndsDo(const std::string& path,
                                                 const TConversionOptions& options = {});

// The two working bitmaps are equal pixel for pixel; with `tolerance` each
// channel may differ by that much.
testing::AssertionResult SamePixels(const TWorkingImage& a, const TWorkingImage& b,
                                    int tolerance = 0);

// The mean over all pixels and channels of the absolute difference; the
// sizes must agree (-1 when they do not).
double MeanDifference(const TWorkingImage& a, const TWorkingImage& b);

// Converts both files with the default options as batch mode does (each by
// its extension's table entry) and compares the outputs' bytes.
testing::AssertionResult ConvertSame(const std::string& source, const std::string& png);

// Loading the file fails with EInvalidGraphic whose message starts so (and
// goes on, when `start` ends in a blank).
testing::AssertionResult RefusedWith(const std::string& path, const std::string& start);

// A PDF of one page of the given size (points) whose content stream is
// `content`, with further objects (from 5 on) for its resources, and
// `pageEntries` added to the page's dictionary ("/Rotate 90").
std::string HandMadePdf(double width, double height, const std::string& content,
                        const std::string& resources = "",
                        const std::vector<std::string>& more = {},
                        const std::string& pageEntries = "");

// A test with a folder of its own where recipes run (their diagnostics
// dropped).
class TRecipeTest : public testing::Test {
protected:
    testing::AssertionResult Recipe(const std::string& command) {
        return RunRecipe(dir_.Path(), "exec 2>/dev/null; " + command);
    }
    std::string File(const std::string& name) const { return dir_.File(name); }

    TTempDir dir_;
};

}  // namespace clarovex::test
