// Source loading: BMP through the platform bitmap, JPEG through the JPEG
// graphic (full size, accurate IDCT), both from bytes in memory; and what the
// command line's memory estimate costs for a fax TIFF and a scanned PDF (the
// probe of their headers) beside their readers' decoding of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/bench_inputs.h"
#include "bench/floor_common.h"
#include "platform/bitmap.h"
#include "platform/jpeg.h"
#include "platform/pdf.h"
#include "platform/stream.h"
#include "platform/tiff.h"

namespace clarovex::bench {
namespace {

void BM_BmpLoad(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodeBmp(scan);
    for (auto _ : state) {
        TBytesStream stream(bytes.data(), bytes.size());
        TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_BmpLoad)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

void BM_JpegLoad(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodeJpeg(scan);
    for (auto _ : state) {
        TBytesStream stream(bytes.data(), bytes.size());
        TJPEGImage jpeg;
        jpeg.LoadFromStream(stream);
        benchmark::DoNotOptimize(jpeg.Bitmap().ScanLine(0));
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_JpegLoad)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

// The working bitmap takes the decoded JPEG (the loader's whole JPEG step).
void BM_JpegToWorkingBitmap(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodeJpeg(scan);
    for (auto _ : state) {
        TBytesStream stream(bytes.data(), bytes.size());
        TJPEGImage jpeg;
        jpeg.LoadFromStream(stream);
        TBitmap work;
        work.SetPixelFormat(pf24bit);
        // As the conversion does: the working bitmap takes the decoded image over.
        work.TakeContents(jpeg.Bitmap());
        benchmark::DoNotOptimize(work.ScanLine(0));
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_JpegToWorkingBitmap)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

// Reference in the same run: libjpeg-turbo alone into plain RGB rows.
void BM_RefLibjpegDecode(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodeJpeg(scan);
    for (auto _ : state) {
        floorbench::RgbImage image = floorbench::DecodeJpeg(bytes);
        benchmark::DoNotOptimize(image.Pixels.data());
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_RefLibjpegDecode)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The A4 scan as a scanner's fax page: dark pixels black, 1 bit, G4, 300 dpi,
// written by libtiff. Its path.
const std::string& FaxTiff() {
    static const std::string path = [] {
        const TRgbImage& scan = Scan(A4Width, A4Height);
        const std::string file = TempFile("fax.tif", {});
        TIFF* tif = TIFFOpen(file.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(scan.Width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(scan.Height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        std::vector<uint8_t> row(size_t(scan.Width + 7) / 8);
        for (int y = 0; y < scan.Height; ++y) {
            std::fill(row.begin(), row.end(), uint8_t(0));
            const uint8_t* rgb = scan.Row(y);
            for (int x = 0; x < scan.Width; ++x, rgb += 3)
                if (rgb[0] + rgb[1] + rgb[2] < 3 * 153)
                    row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
        }
        TIFFClose(tif);
        return file;
    }();
    return path;
}

// The A4 scan as a scanned PDF page: its JPEG drawn over the whole page at
// 300 dpi. Its path.
const std::string& ScanPdf() {
    static const std::string path = [] {
        const TRgbImage& scan = Scan(A4Width, A4Height);
        const std::vector<uint8_t> jpeg = EncodeJpeg(scan);
        const std::string width = std::to_string(scan.Width * 72.0 / 300);
        const std::string height = std::to_string(scan.Height * 72.0 / 300);
        const std::string content = "q " + width + " 0 0 " + height + " 0 0 cm /Im Do Q";
        const std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width + " " + height +
                "] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >> >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                "\nendstream",
            "<< /Type /XObject /Subtype /Image /Width " + std::to_string(scan.Width) + " /Height " +
                std::to_string(scan.Height) +
                " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                std::to_string(jpeg.size()) + " >>\nstream\n" +
                std::string(jpeg.begin(), jpeg.end()) + "\nendstream",
        };
        std::string pdf = "%PDF-1.4\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(pdf.size());
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const size_t xref = pdf.size();
        pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (const size_t offset : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            pdf += line;
        }
        pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
               " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return TempFile("scan.pdf", std::vector<uint8_t>(pdf.begin(), pdf.end()));
    }();
    return path;
}

// The header's probe of a file: the size the memory estimate needs.
template <typename Probe>
void ProbeFile(benchmark::State& state, const std::string& path, Probe probe) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the input");
        return;
    }
    TSourceProbe found;
    for (auto _ : state) {
        const TSourceProbe probed = probe(fd);
        benchmark::DoNotOptimize(probed);
        found = probed;
    }
    close(fd);
    if (found.Width != A4Width || found.Height != A4Height) state.SkipWithError("wrong size");
    SetMegapixels(state, Scan(A4Width, A4Height));
}

void BM_ProbeFaxTiff(benchmark::State& state) {
    ProbeFile(state, FaxTiff(), [](int fd) { return ProbeTiffFile(fd); });
}
BENCHMARK(BM_ProbeFaxTiff)->Unit(benchmark::kMillisecond);

// Reference in the same run: the reader decoding the page the probe sized.
void BM_ReadFaxTiff(benchmark::State& state) {
    const std::vector<uint8_t> bytes = FileBytes(FaxTiff());
    for (auto _ : state) {
        TBitmap bitmap;
        ReadTiffPage(bytes.data(), bytes.size(), 0, bitmap);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetMegapixels(state, Scan(A4Width, A4Height));
}
BENCHMARK(BM_ReadFaxTiff)->Unit(benchmark::kMillisecond);

void BM_ProbeScanPdf(benchmark::State& state) {
    ProbeFile(state, ScanPdf(), [](int fd) { return ProbePdfFile(fd); });
}
BENCHMARK(BM_ProbeScanPdf)->Unit(benchmark::kMillisecond);

// Reference in the same run: the page rendered as the reader renders it.
void BM_ReadScanPdf(benchmark::State& state) {
    const std::vector<uint8_t> bytes = FileBytes(ScanPdf());
    for (auto _ : state) {
        TBitmap bitmap;
        ReadPdfPage(bytes.data(), bytes.size(), 0, bitmap);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetMegapixels(state, Scan(A4Width, A4Height));
}
BENCHMARK(BM_ReadScanPdf)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace clarovex::bench

BENCHMARK_MAIN();
