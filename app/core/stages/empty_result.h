// Empty result: a conversion whose paper rule took the ink too is told, not
// written silently. The source's ink is counted before the stages, the
// result's after them; what follows is noted on the working image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/options.h"
#include "platform/bitmap.h"

namespace clarovex {

struct TWorkingImage;

// What the source held before the stages: its samples (every second pixel of
// every second row from a megapixel on), those clearly darker than its paper
// (the darkest channel below 85 % of the paper's peak), and whether every
// sample was a pure grey.
struct TSourceInk {
    uint64_t Samples = 0;
    uint64_t Dark = 0;
    uint64_t DarkGrey = 0;  // of the dark samples, the pure greys
    int Step = 1;
    bool AllGrey = true;
};

TSourceInk CountSourceInk(const TBitmap& bitmap);

// Pixels of the result that are ink: not white while edges are hard, alpha
// above 0 with soft edges. Counting stops once `enough` is reached (in each
// band of rows counted on its own thread), so a count of `enough` or more is
// not the exact number; a smaller one is.
uint64_t CountResultInk(const TWorkingImage& image, uint64_t enough);

// The pixel pass (ApplyPixelRules with `rules`) with the source's ink
// (CountSourceInk) and the hard-edged result's (CountResultInk, every pixel)
// counted in the same sweep of the rows: for a conversion whose result is
// the pass's pixels as they are.
struct TInkCounts {
    TSourceInk Source;
    uint64_t Result = 0;
};
TInkCounts ApplyPixelRulesCountingInk(TBitmap& bitmap, const PixelRules& rules);

// Marks the image empty (Empty and EmptyCause) when the result
// holds no ink, or less than a thousandth of the dark pixels of the source.
// `resultInk`: the result's ink when counted already (at least what
// CountResultInk would find), else it is counted here.
void NoteEmptyResult(TWorkingImage& image, const TSourceInk& source,
                     const TConversionOptions& options,
                     std::optional<uint64_t> resultInk = std::nullopt);

// The message batch mode prints for an empty result, after the file's name.
std::string EmptyResultMessage(const TWorkingImage& image);

// What a view of the result (the window's hint line) says of it: the empty
// result's message, else the first warning, else nothing.
std::string ResultNote(const TWorkingImage& image);

}  // namespace clarovex
