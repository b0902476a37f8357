// Fuzz target: the settings file parser and the reads batch mode makes of
// section "PARAMS", plus the integer conversion on the raw bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/inifile.h"

using namespace clarovex;

namespace {

// Every key is read both as text and as a number below, whatever kind of value it normally holds.
constexpr const char* Keys[] = {"RGBLevel", "Stamp",      "StampColor",  "HueLo",
                                "HueHi",    "Brightness", "OUT_FILE_EXT"};

[[noreturn]] void Fail(const char* what, const char* key) {
    fuzz::Fail("fuzz_ini", what, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const TIniFile ini = TIniFile::FromText(text);
        (void)ini.SectionExists("PARAMS");
        for (const char* key : Keys) {
            // The control character marks a missing key. A file may hold the same character as a
            // real value, so the check below goes one way only: missing must give the marker.
            const std::string value = ini.ReadString("PARAMS", key, "\x01");
            if (value.size() > 2047) Fail("a value is longer than 2047 characters", key);
            const bool exists = ini.ValueExists("PARAMS", key);
            if (!exists && value != "\x01") Fail("a missing key did not give the default", key);
            // Two different defaults tell "converted" from "fell back".
            const int a = ini.ReadInteger("PARAMS", key, 17);
            const int b = ini.ReadInteger("PARAMS", key, -3);
            int direct = 0;
            // For "42" both reads must give 42; for text that does not convert they must give 17
            // and -3. A missing key's marker goes through the same test.
            if (TryStrToInt(value, direct)) {
                if (a != direct || b != direct) Fail("ReadInteger disagrees with TryStrToInt", key);
            } else if (a != 17 || b != -3) {
                Fail("a value that does not convert did not give the default", key);
            }
        }
    } catch (const Exception&) {
        // A refused text is an accepted outcome and ends the run, skipping the conversion below.
        return 0;
    }
    // The whole input goes to the conversion without any key or section around it. The result is
    // ignored; only a crash or an escaping exception would show.
    int value = 0;
    (void)TryStrToInt(text, value);
    return 0;
}
