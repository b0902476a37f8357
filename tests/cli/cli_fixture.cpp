/*
 * Paints small test images in memory, writes them to the test's folder and runs the program there.
 * The image functions give pixels row by row, and WriteSource encodes them by file extension. The
 * fixture methods take names relative to dir_: a test writes its sources, calls Run, then reads
 * the output with JsonLines or lists the folder with Files.
 */
#include "tests/cli/cli_fixture.h"

#include <filesystem>
#include <sstream>

namespace clarovex::test {

namespace fs = std::filesystem;

// Width and height must be at least 2, since each is halved and used as a divisor. The same seed
// gives the same pixels.
TImageRGB ScanImage(int width, int height, uint32_t seed) {
    TImageRGB image{width, height, {}};
    uint32_t state = seed * 2654435761u + 1;
    // With seed 3 and width 100, inkX is 21 % 50 = 21 and the patch covers columns 21 to 53.
    // Starting in the first half and being a third wide, it stays inside the image.
    const int inkX = static_cast<int>(seed * 7 % static_cast<uint32_t>(width / 2));
    const int inkY = static_cast<int>(seed * 13 % static_cast<uint32_t>(height / 2));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // The top four bits give 0 to 15, so noise runs from -8 to 7 and no channel below
            // leaves the range of a byte.
            const int noise = static_cast<int>(state >> 28) - 8;
            TColor c = RGB(static_cast<uint8_t>(236 + noise), static_cast<uint8_t>(233 + noise),
                           static_cast<uint8_t>(226 + noise));
            if (x >= inkX && x < inkX + width / 3 && y >= inkY && y < inkY + height / 3) {
                c = RGB(static_cast<uint8_t>(38 + noise), static_cast<uint8_t>(72 + noise), 168);
            }
            // Tested last, so the two-pixel diagonal stroke covers the patch where they cross.
            if (x == y + inkX || x == y + inkX + 1)
                c = RGB(22, 24, static_cast<uint8_t>(48 + noise));
            image.Pixels.push_back(c);
        }
    }
    return image;
}

TImageRGB PaletteImage() {
    // The header's Palette constants are indexes into this table, so its order must match them.
    static const TColor palette[] = {
        RGB(230, 240, 250), RGB(0, 0, 0),       RGB(128, 128, 128), RGB(20, 20, 30),
        RGB(30, 40, 150),   RGB(201, 201, 203), RGB(0, 0, 204),     RGB(201, 210, 220),
        RGB(150, 160, 170), RGB(254, 255, 255), RGB(100, 100, 100),
    };
    TImageRGB image{static_cast<int>(std::size(palette)), 2, {}};
    for (int y = 0; y < 2; ++y)
        image.Pixels.insert(image.Pixels.end(), std::begin(palette), std::end(palette));
    return image;
}

void WriteSource(const std::string& path, const TImageRGB& image) {
    fs::create_directories(fs::path(path).parent_path());
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".bmp") {
        WriteFileBytes(path, EncodeBmp24(image));
    } else if (ext == ".jpg" || ext == ".jpeg") {
        WriteFileBytes(path, EncodeJpeg(image, 90));
    } else {
        // Any other extension gets PNG data, with alpha 255 to make each pixel opaque.
        std::vector<uint8_t> rgba;
        for (const TColor c : image.Pixels) {
            rgba.insert(rgba.end(), {GetRValue(c), GetGValue(c), GetBValue(c), 255});
        }
        WriteFileBytes(path, EncodePngWithLibpng(image.Width, image.Height, rgba, false));
    }
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> objects;
    std::istringstream lines(text);
    // A final newline adds no object, but a blank or non-JSON line makes parse throw.
    for (std::string line; std::getline(lines, line);)
        objects.push_back(nlohmann::json::parse(line));
    return objects;
}

void TCommandLineTest::Write(const std::string& relative, const TImageRGB& image) {
    WriteSource(Path(relative), image);
}

void TCommandLineTest::WriteText(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(Path(relative)).parent_path());
    WriteFileText(Path(relative), text);
}

TRunSetup TCommandLineTest::Setup(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), CLAROVEX_BINARY);
    return TRunSetup{arguments, dir_.Path(), {}};
}

TProgramResult TCommandLineTest::Run(std::vector<std::string> arguments,
                                     const std::map<std::string, std::string>& environment) {
    TRunSetup setup = Setup(std::move(arguments));
    setup.Environment = environment;
    // The qualifier is needed because the member Run hides the free function.
    return test::Run(setup);
}

std::set<std::string> TCommandLineTest::Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
        if (entry.is_regular_file()) {
            names.insert(fs::relative(entry.path(), dir_.Path()).string());
        }
    }
    return names;
}

}  // namespace clarovex::test
