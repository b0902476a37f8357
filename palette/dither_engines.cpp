/*
 * Maps pixels to palette indices while carrying the colour error of each mapped pixel to its
 * neighbours through integer sums kept per channel. CreateDitherEngine picks an engine, whose
 * MapRow or MapPixel leads into that engine's Map. Map reads the sum waiting for the pixel, asks
 * the lookup for the nearest colour, steps to the next column and stores the new error.
 * CurrentColumn and position_ describe the same place and must move together. EndRow has to follow
 * each row, because it turns the direction and makes the sums stored for the row below current.
 */
#include "palette/dither_engines.h"

#include <algorithm>
#include <cstring>

namespace clarovex {

namespace {

// The kernels, as taps {columns ahead, rows below, weight}. The weights of
// each kernel sum to its divisor.
constexpr TKernelTap StuckiTaps[] = {
    {1, 0, 8},  {2, 0, 4},                                    //
    {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},  //
    {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1},
};
constexpr TKernelTap SierraTaps[] = {
    {1, 0, 5},  {2, 0, 3},                                    //
    {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},  //
    {-1, 2, 2}, {0, 2, 3},  {1, 2, 2},
};
constexpr TKernelTap JaJuNiTaps[] = {
    {1, 0, 7},  {2, 0, 5},                                    //
    {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},  //
    {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1},
};
constexpr TKernelTap BurkesTaps[] = {
    {1, 0, 8},  {2, 0, 4},  //
    {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
};
constexpr TKernelTap SteveArcheTaps[] = {
    {2, 0, 32},                                        //
    {-3, 1, 12}, {-1, 1, 26}, {1, 1, 30}, {3, 1, 16},  //
    {-2, 2, 12}, {0, 2, 26},  {2, 2, 12},              //
    {-3, 3, 5},  {-1, 3, 12}, {1, 3, 12}, {3, 3, 5},
};

// The fields are divisor, rows, margin and taps. Rows must be the largest Dy plus one and Margin
// at least the largest distance in Dx, or Map would write outside its buffers. Stucki reaches two
// rows down and two columns sideways, hence 3 and 2.
constexpr TDiffusionKernel StuckiKernel{42, 3, 2, StuckiTaps};
constexpr TDiffusionKernel SierraKernel{32, 3, 2, SierraTaps};
constexpr TDiffusionKernel JaJuNiKernel{48, 3, 2, JaJuNiTaps};
constexpr TDiffusionKernel BurkesKernel{32, 2, 2, BurkesTaps};
// Taps reach three rows down, so this kernel uses four buffers, exactly the MaxRows that rows_ has
// room for.
constexpr TDiffusionKernel SteveArcheKernel{200, 4, 3, SteveArcheTaps};

constexpr int WeightSum(std::span<const TKernelTap> taps) {
    int sum = 0;
    for (const TKernelTap& t : taps) sum += t.Weight;
    return sum;
}
// These literals repeat the divisors given to the kernels above, so a new divisor must be entered
// in both places. A sum that differs from the divisor would make the picture lose or gain error as
// it spreads.
static_assert(WeightSum(StuckiTaps) == 42);
static_assert(WeightSum(SierraTaps) == 32);
static_assert(WeightSum(JaJuNiTaps) == 48);
static_assert(WeightSum(BurkesTaps) == 32);
static_assert(WeightSum(SteveArcheTaps) == 200);

// v = c + (S + D div 2) div D, truncating toward zero, clamped to a channel.
inline int Corrected(int c, int32_t sum, int divisor) {
    // With divisor 16, a sum of 20 adds 28 / 16 = 1, while -20 adds -12 / 16 = 0. Callers take the
    // error from the clamped result, so whatever the clamp cuts off is not passed on.
    return std::clamp(c + (sum + divisor / 2) / divisor, 0, 255);
}

// Calls f with the lookup as its final class, so that the per-pixel lookup
// inside f is a direct call; the choice is made once per row.
template <class F>
void WithConcreteLookup(TColorLookup& lookup, F&& f) {
    if (auto* l = dynamic_cast<TNetscapeColorLookup*>(&lookup)) return f(*l);
    if (auto* l = dynamic_cast<TMonochromeLookup*>(&lookup)) return f(*l);
    if (auto* l = dynamic_cast<TGrayScaleLookup*>(&lookup)) return f(*l);
    if (auto* l = dynamic_cast<TFastColorLookup*>(&lookup)) return f(*l);
    if (auto* l = dynamic_cast<TSlowColorLookup*>(&lookup)) return f(*l);
    // A lookup of another class still works, used through the base reference.
    f(lookup);
}

}  // namespace

template <class Engine>
uint8_t TDiffusingEngine<Engine>::MapPixel(uint8_t red, uint8_t green, uint8_t blue,
                                           uint8_t& outRed, uint8_t& outGreen, uint8_t& outBlue) {
    const uint8_t in[3] = {red, green, blue};
    uint8_t out[3];
    // The cast holds because Engine itself derives from TDiffusingEngine<Engine>. Map also steps
    // the column, so there is no StepColumn here.
    const uint8_t index = static_cast<Engine&>(*this).Map(ColorLookup, in, out);
    outRed = out[0];
    outGreen = out[1];
    outBlue = out[2];
    return index;
}

template <class Engine>
void TDiffusingEngine<Engine>::MapRow(const uint8_t* sourceRow, uint8_t* indexRow) {
    auto& engine = static_cast<Engine&>(*this);
    WithConcreteLookup(ColorLookup, [&](auto& lookup) {
        // Nothing in the loop body visibly advances it: Map moves CurrentColumn by Heading until
        // it leaves the row at one end or the other.
        while (CurrentColumn >= 0 && CurrentColumn < RowWidth) {
            const int x = CurrentColumn;
            const uint8_t* bgr = sourceRow + 3 * x;
            // Source rows hold blue first, while Map expects red first.
            const uint8_t in[3] = {bgr[2], bgr[1], bgr[0]};
            uint8_t out[3];
            indexRow[x] = engine.Map(lookup, in, out);
        }
    });
}

// Floyd-Steinberg.

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int rowWidth, TColorLookup& lookup)
    : TDiffusingEngine(rowWidth, lookup) {
    // make_unique zeroes the array, so the first row starts with no error.
    for (TChannel& ch : channels_) ch.Below = std::make_unique<int32_t[]>(rowWidth + 2);
}

template <class Lookup>
uint8_t TFloydSteinbergDitherer::Map(Lookup& lookup, const uint8_t (&in)[3], uint8_t (&out)[3]) {
    int v[3];
    for (int c = 0; c < 3; ++c) {
        const TChannel& ch = channels_[c];
        // position_ is one column behind, so the sum for this pixel lies at position_ + Heading.
        // For column 0 going right that is entry 0 + 1.
        v[c] = Corrected(in[c], ch.Below[position_ + Heading] + ch.CarryAhead, 16);
    }
    const uint8_t index =
        lookup.NearestIndex(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                            static_cast<uint8_t>(v[2]), out[0], out[1], out[2]);
    StepColumn();
    for (int c = 0; c < 3; ++c) {
        TChannel& ch = channels_[c];
        // Errors of 2 and then 4 in columns 0 and 1 going right: the first leaves PendingBelow at
        // 5 x 2 = 10, the second writes 10 + 3 x 4 = 22 for column 0. That entry was already read
        // by the previous pixel, which is why one buffer can serve both rows.
        const int32_t e = v[c] - out[c];
        // The column behind is complete for the next row once this pixel adds its 3.
        ch.Below[position_] = ch.PendingBelow + 3 * e;
        // LastError still belongs to the previous pixel here and supplies its weight of 1, so it
        // must be overwritten only afterwards.
        ch.PendingBelow = ch.LastError + 5 * e;
        ch.LastError = e;
        ch.CarryAhead = 7 * e;
    }
    position_ += Heading;
    return index;
}

void TFloydSteinbergDitherer::EndRow() {
    for (TChannel& ch : channels_) {
        // No further pixel comes to complete the last column, so its pending sum is stored here,
        // before position_ is reset.
        ch.Below[position_] = ch.PendingBelow;
        ch.CarryAhead = ch.LastError = ch.PendingBelow = 0;
    }
    TDitherEngine::EndRow();
    // Depends on the Heading just reversed by the base call. Going left it starts in the right
    // margin, one behind the last column.
    position_ = Heading > 0 ? 0 : RowWidth + 1;
}

// Kernel tables.

TKernelDitherer::TKernelDitherer(int rowWidth, TColorLookup& lookup, const TDiffusionKernel& kernel)
    : TDiffusingEngine(rowWidth, lookup),
      kernel_(kernel),
      stride_(rowWidth + 2 * kernel.Margin),
      storage_(std::make_unique<int32_t[]>(static_cast<size_t>(3 * kernel.Rows) * stride_)),
      position_(kernel.Margin) {
    // Each channel owns a run of kernel.Rows buffers in the one block. With three rows, green's
    // row 1 is buffer 1 x 3 + 1 = 4.
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < kernel.Rows; ++k)
            rows_[c][k] = storage_.get() + static_cast<size_t>(c * kernel.Rows + k) * stride_;
}

template <class Lookup>
uint8_t TKernelDitherer::Map(Lookup& lookup, const uint8_t (&in)[3], uint8_t (&out)[3]) {
    const int divisor = kernel_.Divisor;
    int v[3];
    for (int c = 0; c < 3; ++c) v[c] = Corrected(in[c], rows_[c][0][position_], divisor);
    const uint8_t index =
        lookup.NearestIndex(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                            static_cast<uint8_t>(v[2]), out[0], out[1], out[2]);
    StepColumn();
    for (int c = 0; c < 3; ++c) {
        // An error of 10 under Stucki adds 80 to the next column, which then reads (80 + 21) / 42
        // = 2.
        const int32_t e = v[c] - out[c];
        if (e == 0) continue;
        // Mirrored on right-to-left rows: "ahead" follows Heading. The
        // margins take what falls beyond either end of the row.
        for (const TKernelTap& tap : kernel_.Taps)
            rows_[c][tap.Dy][position_ + tap.Dx * Heading] += e * tap.Weight;
    }
    position_ += Heading;
    return index;
}

void TKernelDitherer::EndRow() {
    const int rows = kernel_.Rows;
    for (int c = 0; c < 3; ++c) {
        int32_t* done = rows_[c][0];
        // The whole stride is cleared, margins included, since the buffer comes back as the lowest
        // row and old sums would be counted twice. Buffers A, B, C become B, C, A.
        std::fill_n(done, stride_, 0);
        for (int k = 0; k + 1 < rows; ++k) rows_[c][k] = rows_[c][k + 1];
        rows_[c][rows - 1] = done;
    }
    TDitherEngine::EndRow();
    position_ = kernel_.Margin + (Heading > 0 ? 0 : RowWidth - 1);
}

template class TDiffusingEngine<TFloydSteinbergDitherer>;
template class TDiffusingEngine<TKernelDitherer>;

TStuckiDitherer::TStuckiDitherer(int rowWidth, TColorLookup& lookup)
    : T5by3Ditherer(rowWidth, lookup, StuckiKernel) {}
TSierraDitherer::TSierraDitherer(int rowWidth, TColorLookup& lookup)
    : T5by3Ditherer(rowWidth, lookup, SierraKernel) {}
TJaJuNiDitherer::TJaJuNiDitherer(int rowWidth, TColorLookup& lookup)
    : T5by3Ditherer(rowWidth, lookup, JaJuNiKernel) {}
TSteveArcheDitherer::TSteveArcheDitherer(int rowWidth, TColorLookup& lookup)
    : TKernelDitherer(rowWidth, lookup, SteveArcheKernel) {}
TBurkesDitherer::TBurkesDitherer(int rowWidth, TColorLookup& lookup)
    : TKernelDitherer(rowWidth, lookup, BurkesKernel) {}

// The engine of each dither method, by value.

namespace {

template <class Engine>
std::unique_ptr<TDitherEngine> MakeEngine(int rowWidth, TColorLookup& lookup) {
    return std::make_unique<Engine>(rowWidth, lookup);
}

using TEngineFactory = std::unique_ptr<TDitherEngine> (*)(int, TColorLookup&);

constexpr TEngineFactory EngineFactories[] = {
    &MakeEngine<TDitherEngine>,            // dtNearest
    &MakeEngine<TFloydSteinbergDitherer>,  // dtFloydSteinberg
    &MakeEngine<TStuckiDitherer>,          // dtStucki
    &MakeEngine<TSierraDitherer>,          // dtSierra
    &MakeEngine<TJaJuNiDitherer>,          // dtJarvisJudiceNinke
    &MakeEngine<TSteveArcheDitherer>,      // dtStevensonArce
    &MakeEngine<TBurkesDitherer>,          // dtBurkes
};

}  // namespace

std::unique_ptr<TDitherEngine> CreateDitherEngine(TDitherMode method, int rowWidth,
                                                  TColorLookup& lookup) {
    // The comparison is made in size_t, so a negative value would also come out too large and give
    // nullptr.
    if (method >= std::size(EngineFactories)) return nullptr;
    return EngineFactories[method](rowWidth, lookup);
}

}  // namespace clarovex
