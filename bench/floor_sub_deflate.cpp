// Floor of the whole batch job to PNG: decode the source (libjpeg-turbo,
// 24-bit BMP or libpng), apply the batch pixel rules in plain C, then
// Sub-filter every row and deflate at level 7 with zlib's other defaults,
// writing nothing. Each stage is timed on its own; total_ms is their sum.
// --split also times, after those, the Sub filter of every row into one
// buffer (sub_ms) and zlib alone deflating those rows as they are fed to it
// (zlib_ms): the part of the job no faster code of ours can take away.
#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "bench/floor_common.h"

using namespace clarovex::floorbench;

namespace {

// Every row Sub-filtered behind its filter byte, one buffer for the image.
std::vector<uint8_t> SubRows(const RgbImage& image) {
    const size_t rowBytes = static_cast<size_t>(image.Width) * 3;
    std::vector<uint8_t> rows((rowBytes + 1) * static_cast<size_t>(image.Height));
    for (int y = 0; y < image.Height; ++y) {
        const uint8_t* row = image.Row(y);
        uint8_t* out = rows.data() + (rowBytes + 1) * static_cast<size_t>(y);
        out[0] = 1;
        std::memcpy(out + 1, row, std::min<size_t>(3, rowBytes));
        for (size_t i = 3; i < rowBytes; ++i)
            out[1 + i] = static_cast<uint8_t>(row[i] - row[i - 3]);
    }
    return rows;
}

// zlib alone on the filtered rows, fed a row at a time as SubDeflate feeds them.
size_t DeflateRows(const std::vector<uint8_t>& rows, size_t rowBytes, int level) {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) throw std::runtime_error("deflateInit");
    std::vector<uint8_t> out(64 * 1024);
    size_t total = 0;
    auto pump = [&](int flush) {
        for (;;) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate");
            total += out.size() - z.avail_out;
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) break;
        }
    };
    for (size_t at = 0; at < rows.size(); at += rowBytes + 1) {
        z.next_in = const_cast<Bytef*>(rows.data() + at);
        z.avail_in = static_cast<uInt>(rowBytes + 1);
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&z);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    Options o =
        ParseOptions(argc, argv, "IN.{jpg,bmp,png} [--runs N] [--stamp] [--level L] [--split]");
    try {
        Rules rules;
        rules.Stamp = o.Stamp;
        std::vector<double> readMs, decodeMs, rulesMs, deflateMs;
        RgbImage image;
        size_t compressed = 0;
        for (int run = 0; run < o.Runs; ++run) {
            auto t0 = Clock::now();
            std::vector<uint8_t> data = ReadFile(o.Input);
            readMs.push_back(MsSince(t0));
            auto t1 = Clock::now();
            image = Decode(data, o.Input);
            decodeMs.push_back(MsSince(t1));
            auto t2 = Clock::now();
            ApplyRules(image, rules);
            rulesMs.push_back(MsSince(t2));
            auto t3 = Clock::now();
            compressed = SubDeflate(image, o.Level);
            deflateMs.push_back(MsSince(t3));
        }
        std::vector<double> subMs, zlibMs;
        for (int run = 0; o.Split && run < o.Runs; ++run) {
            auto t0 = Clock::now();
            const std::vector<uint8_t> rows = SubRows(image);
            subMs.push_back(MsSince(t0));
            auto t1 = Clock::now();
            if (DeflateRows(rows, static_cast<size_t>(image.Width) * 3, o.Level) != compressed)
                throw std::runtime_error("the split deflate gave other bytes");
            zlibMs.push_back(MsSince(t1));
        }
        double total = Median(readMs) + Median(decodeMs) + Median(rulesMs) + Median(deflateMs);
        std::printf(
            "floor_sub_deflate width=%d height=%d runs=%d stamp=%d level=%d read_ms=%.2f "
            "decode_ms=%.2f "
            "rules_ms=%.2f deflate_ms=%.2f total_ms=%.2f idat_bytes=%zu\n",
            image.Width, image.Height, o.Runs, o.Stamp ? 1 : 0, o.Level, Median(readMs),
            Median(decodeMs), Median(rulesMs), Median(deflateMs), total, compressed);
        if (o.Split) std::printf("sub_ms=%.2f zlib_ms=%.2f\n", Median(subMs), Median(zlibMs));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor_sub_deflate: %s\n", e.what());
        return 1;
    }
    return 0;
}
