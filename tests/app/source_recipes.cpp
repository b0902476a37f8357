/*
 * Makes test sources and judges how they load. Pictures come from shell commands, from the pattern
 * in WritePicturePng or from a PDF put together out of strings. Loading and converting both pick
 * the format by the file's extension in batch mode, so a test's file name decides which loader
 * runs. The checks return an AssertionResult with the reason in it, and the calling test decides
 * whether to expect or assert it.
 */
#include "tests/app/source_recipes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/core/file_names.h"
#include "platform/exceptions.h"
#include "tests/app/image_files.h"
#include "tests/support/test_files.h"

namespace clarovex::test {

bool HaveTools(const std::vector<std::string>& programs) {
    for (const std::string& program : programs) {
        // The name stands in single quotes for the shell, so it must not hold a single quote
        // itself.
        const std::string probe = "command -v '" + program + "' >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) return false;
    }
    return true;
}

testing::AssertionResult RunRecipe(const std::string& folder, const std::string& command) {
    // The command is one argument to the shell, so pipes and redirections work in it. For a
    // pipeline the exit status is that of its last program; an earlier failure goes unnoticed
    // here.
    const TProgramResult run = RunProgram({"/bin/sh", "-c", command}, folder);
    if (run.ExitStatus == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << command << ": exit " << run.ExitStatus << "\n"
                                       << run.Stderr;
}

void WritePicturePng(const std::string& path, int width, int height, bool alpha) {
    std::vector<uint8_t> rgba;
    // The fixed seed makes the noise the same on every run, so two calls with equal arguments give
    // equal pixels.
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // The top five bits give 0 to 31, so blue below runs from 128 to 252 in steps of 4.
            const auto noise = static_cast<int>(state >> 27);
            // The ramps reach 0 and 255 exactly at the edges; dividing by the size less one needs
            // a width and height of at least 2.
            auto r = static_cast<uint8_t>(x * 255 / (width - 1));
            auto g = static_cast<uint8_t>(y * 255 / (height - 1));
            auto b = static_cast<uint8_t>((128 + noise * 4) & 0xFF);
            if ((x + y) % 7 == 0) r = 20, g = 30, b = 160;  // blue ink
            // Set after the ink, so the stroke wins where both apply, as at (7, 7), where 14 is a
            // multiple of 7.
            if (x == y) r = g = b = 12;                     // a dark stroke
            const auto a = static_cast<uint8_t>(alpha ? x * 255 / (width - 1) : 255);
            rgba.insert(rgba.end(), {r, g, b, a});
        }
    }
    WriteFileBytes(path, EncodePngWithLibpng(width, height, rgba, false));
}

std::unique_ptr<TWorkingImage> LoadAsFrontEndsDo(const std::string& path,
                                                 const TConversionOptions& options) {
    const TSourceFormat* format = FindSourceFormat(UpperExtension(path), TLoadMode::lmBatch);
    // Not an EInvalidGraphic, so RefusedWith lets it through: an extension without a loader never
    // counts as a refusal.
    if (format == nullptr) throw std::runtime_error("no loader for " + path);
    auto image = std::make_unique<TWorkingImage>();
    LoadSource(path, *format, options, *image);
    return image;
}

testing::AssertionResult SamePixels(const TWorkingImage& a, const TWorkingImage& b, int tolerance) {
    if (a.Bitmap.Width() != b.Bitmap.Width() || a.Bitmap.Height() != b.Bitmap.Height())
        return testing::AssertionFailure()
               << a.Bitmap.Width() << " x " << a.Bitmap.Height() << " against " << b.Bitmap.Width()
               << " x " << b.Bitmap.Height();
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < a.Bitmap.Height(); ++y) {
        for (int x = 0; x < a.Bitmap.Width(); ++x) {
            const TColor p = a.Bitmap.PixelColor(x, y), q = b.Bitmap.PixelColor(x, y);
            const int d = std::max({std::abs(GetRValue(p) - GetRValue(q)),
                                    std::abs(GetGValue(p) - GetGValue(q)),
                                    std::abs(GetBValue(p) - GetBValue(q))});
            // The strict comparison keeps the first of equally bad pixels, in row order, for the
            // message.
            if (d > worst) worst = d, wx = x, wy = y;
        }
    }
    if (worst <= tolerance) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel " << wx << "," << wy << " differs by " << worst
                                       << " (tolerance " << tolerance << ")";
}

double MeanDifference(const TWorkingImage& a, const TWorkingImage& b) {
    // No real mean is negative, but a caller that checks only an upper bound would take -1 for a
    // close match.
    if (a.Bitmap.Width() != b.Bitmap.Width() || a.Bitmap.Height() != b.Bitmap.Height()) return -1;
    double sum = 0;
    for (int y = 0; y < a.Bitmap.Height(); ++y) {
        for (int x = 0; x < a.Bitmap.Width(); ++x) {
            const TColor p = a.Bitmap.PixelColor(x, y), q = b.Bitmap.PixelColor(x, y);
            sum += std::abs(GetRValue(p) - GetRValue(q)) + std::abs(GetGValue(p) - GetGValue(q)) +
                   std::abs(GetBValue(p) - GetBValue(q));
        }
    }
    return sum / (3.0 * a.Bitmap.Width() * a.Bitmap.Height());
}

testing::AssertionResult ConvertSame(const std::string& source, const std::string& png) {
    // The whole input name is kept, so a.tif and a.png write a.tif.out.png and a.png.out.png, not
    // one file twice.
    const std::string outputs[2] = {source + ".out.png", png + ".out.png"};
    const std::string inputs[2] = {source, png};
    for (int i = 0; i < 2; ++i) {
        const TSourceFormat* format =
            FindSourceFormat(UpperExtension(inputs[i]), TLoadMode::lmBatch);
        if (format == nullptr) return testing::AssertionFailure() << "no loader for " << inputs[i];
        ConvertFile(inputs[i], *format, {}, outputs[i]);
    }
    if (ReadFileBytes(outputs[0]) == ReadFileBytes(outputs[1])) return testing::AssertionSuccess();
    return testing::AssertionFailure() << source << " and " << png << " convert to other bytes";
}

std::string HandMadePdf(double width, double height, const std::string& content,
                        const std::string& resources, const std::vector<std::string>& more,
                        const std::string& pageEntries) {
    // An object's number is its place in this list plus one, which the references 2 0 R, 3 0 R and
    // 4 0 R rely on. Keep these four first and in order, so that `more` starts at 5. `resources`
    // and `pageEntries` are bare entries, as the dictionary brackets are already here.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
            std::to_string(height) + "] " + pageEntries + " /Contents 4 0 R /Resources << " +
            resources + " >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return PdfFromObjects(objects);
}

testing::AssertionResult RefusedWith(const std::string& path, const std::string& start) {
    try {
        LoadAsFrontEndsDo(path);
    } catch (const EInvalidGraphic& e) {
        // A start that ends in a blank wants a reason after it.
        const bool reasonGiven = e.Message.size() > start.size() || start.back() != ' ';
        // The search can match only at position 0, so this is a prefix test. With the start "Bad
        // file: ", a message of just those words fails for want of a reason.
        if (e.Message.rfind(start, 0) == 0 && reasonGiven) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "refused with: " << e.Message;
    }
    return testing::AssertionFailure() << path << " loads";
}

}  // namespace clarovex::test
