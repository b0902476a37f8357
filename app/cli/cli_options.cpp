// The option table and its readers. CLI11 splits the words; each row's Apply
// turns its value into settings keys or a field of the run, in the order the
// options were given, so that a later option wins over an earlier one.
#include "app/cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "app/core/settings.h"
#include "platform/inifile.h"
#include "platform/text.h"

#ifndef CLAROVEX_VERSION
#error "CLAROVEX_VERSION comes from the build"
#endif

namespace clarovex {

namespace {

// The value goes through the settings key's own parser now, so that a value
// the key cannot use is reported against the option that gave it; it is
// applied again over the settings file once that is read.
void SetKey(TRunOptions& run, const std::string& key, const std::string& value) {
    // A throwaway options object takes the value, so ApplySetting serves here only as a check. The
    // result is dropped, and what the run keeps is the text pair added below.
    TConversionOptions scratch;
    try {
        ApplySetting(scratch, key, value);
    } catch (const ESettingValue& e) {
        // The rethrown message does not name the option. ParseCommandLine catches it and puts the
        // option's long name in front.
        throw EUsageError(e.OptionMessage);
    }
    // Reached only when the parser accepted the value, so a refused one leaves no pair behind.
    // Pairs are appended and never merged: a key given twice is there twice, and since the later
    // one wins, the order must be kept.
    run.Overrides.emplace_back(key, value);
}

// The settings file reads StampColor leniently (a negative value is a
// system colour, higher bits are dropped); given here a packed value must be
// a colour. The key's own parser checks the rest.
std::string StampColorValue(const std::string& given) {
    // Only the check works on the trimmed text. The caller gets the value back as it was given,
    // and the key's parser reads that.
    const std::string text = TrimBlanks(given);
    int number = 0;
    // The range is tested only for text that reads as a whole number and does not begin with '#'.
    // 16777215 passes, while 16777216 and -1 are refused. Text that is no number falls through to
    // SetKey, whose parser judges it.
    if (!text.empty() && text[0] != '#' && TryStrToInt(text, number) &&
        (number < 0 || number > 0xFFFFFF)) {
        throw EUsageError("\"" + given + "\" is not a colour: the packed value runs from 0 to " +
                          "16777215 (0xFFFFFF)");
    }
    // Callers must still pass the result through SetKey, because text that is no colour at all has
    // not been refused here.
    return given;
}

// Reads one end of a hue range. `text` is the part to convert and `given` the whole option value,
// which the message quotes so that the user sees what was typed.
int Degrees(const std::string& text, const std::string& given) {
    const std::string t = TrimBlanks(text);
    // The order of the tests matters: all_of is true for empty text, and stoi throws on it, so
    // emptiness comes first. The limit of three characters keeps stoi far from overflow. 360
    // passes and 361 does not; a minus sign or a decimal point fails the digit test.
    if (t.empty() || t.size() > 3 || !std::all_of(t.begin(), t.end(), ::isdigit) ||
        std::stoi(t) > 360) {
        throw EUsageError("\"" + given + "\" is not a hue range: give LO-HI in degrees, 0 to 360");
    }
    return std::stoi(t);
}

// Splits LO-HI at the dash and checks both ends before any key is set, so a bad range never leaves
// HueLo without HueHi. For 180-260 the dash is at index 3, and the run gets HueLo=180 and
// HueHi=260.
void ApplyHue(TRunOptions& run, const std::string& value) {
    // The search starts at the second character, so a leading minus is not taken for the
    // separator. In -5-10 the low part becomes -5, which Degrees refuses. A value of one character
    // or none finds no dash and gets the message below.
    const size_t dash = value.find('-', 1);
    if (dash == std::string::npos) {
        throw EUsageError("\"" + value + "\" is not a hue range: give LO-HI, e.g. 180-260");
    }
    const int lo = Degrees(value.substr(0, dash), value);
    // Everything after the first separator belongs to the high end, so 10-20-30 hands over 20-30,
    // which fails the digit test, and 180- hands over empty text, which fails as well.
    const int hi = Degrees(value.substr(dash + 1), value);
    // Equal ends are allowed and select a single degree. A range that would pass through 0, such
    // as 350-10, is refused here.
    if (lo > hi) throw EUsageError("\"" + value + "\": the low end is above the high end");
    // The numbers are written out again from the integers, so blanks and leading zeros in the
    // option do not reach the settings: 010-020 is stored as 10 and 20.
    SetKey(run, "HueLo", std::to_string(lo));
    SetKey(run, "HueHi", std::to_string(hi));
}

// Sets one key or two, depending on the word. With gif the run gets Format=gif and
// OUT_FILE_EXT=gif; with svg it gets Format alone, and OUT_FILE_EXT keeps whatever it had.
void ApplyFormat(TRunOptions& run, const std::string& value) {
    if (TrimBlanks(value).empty()) throw EUsageError("give png, gif, png8, pdf or svg");
    // The Format key wins over a settings file's Format as well; OUT_FILE_EXT
    // follows for the two formats it knows, for readers of the first version.
    SetKey(run, "Format", value);
    // The word is compared without regard to case or outer blanks, and OUT_FILE_EXT gets the
    // lower-case form, while Format above received the value as typed.
    const std::string word = LowerAscii(TrimBlanks(value));
    if (word == "png" || word == "gif") SetKey(run, "OUT_FILE_EXT", word);
}

// The general way to a settings key. It ends in SetKey like the options of their own, so --set
// Width=40mm and --width 40mm add the same pair, and whichever comes later wins.
void ApplySet(TRunOptions& run, const std::string& value) {
    // The first '=' separates key from value, so further ones belong to the value: KEY=a=b gives
    // the value a=b.
    const size_t equals = value.find('=');
    // A missing '=' is turned into an empty key, so that text without '=' and text such as =5
    // share the one message below.
    const std::string key = equals == std::string::npos ? "" : TrimBlanks(value.substr(0, equals));
    if (key.empty()) throw EUsageError("\"" + value + "\": give KEY=VALUE");
    // The name is checked before SetKey, so an unknown key is reported as such and not as a bad
    // value.
    if (!IsSettingKey(key)) throw EUsageError("\"" + key + "\" is not a key of the settings file");
    // The text after '=' is passed on untrimmed and may be empty. Whether the key accepts that is
    // for its own parser to say.
    const std::string text = value.substr(equals + 1);
    // The name is compared in upper case so that any spelling of StampColor gets the same range
    // check as --stamp-color; otherwise --set would let through packed values that the option
    // refuses.
    SetKey(run, key, UpperAscii(key) == "STAMPCOLOR" ? StampColorValue(text) : text);
}

// 0 is refused because TRunOptions::Jobs uses it for the default of one job per core. Someone who
// wants the default leaves the option out.
int JobCount(const std::string& value) {
    int jobs = 0;
    const std::string t = TrimBlanks(value);
    // The conversion sits inside the condition and relies on short-circuit evaluation: stoi runs
    // only on one to four digits, so it can neither throw nor overflow. 1024 passes, 1025 fails
    // the range, and 01024 fails by its length.
    if (t.empty() || !std::all_of(t.begin(), t.end(), ::isdigit) || t.size() > 4 ||
        (jobs = std::stoi(t)) < 1 || jobs > 1024) {
        throw EUsageError("\"" + value + "\" is not a number of jobs from 1 to 1024");
    }
    return jobs;
}

// A whole number from 1 to `most`, for the option's message.
int Bounded(const std::string& value, int most, const char* what) {
    // Works as JobCount does, with the limit and the wording from the caller. Six digits are the
    // longest text converted, so a limit above 999999 could not be reached without raising that
    // length too.
    const std::string t = TrimBlanks(value);
    int n = 0;
    if (t.empty() || !std::all_of(t.begin(), t.end(), ::isdigit) || t.size() > 6 ||
        (n = std::stoi(t)) < 1 || n > most) {
        // 0 is refused along with larger faults. ScanResolution and ScanCount hold 0 for an option
        // that was not given, and RunOptions tests for values above 0 to find scan options used
        // without --scan.
        throw EUsageError("\"" + value + "\" is not " + what + " from 1 to " +
                          std::to_string(most));
    }
    return n;
}

// Folds the British and American spellings, in any case, into the two words the run uses. It never
// returns an empty string, which in ScanMode means that no mode was asked for.
std::string ScanModeValue(const std::string& given) {
    const std::string word = LowerAscii(TrimBlanks(given));
    if (word == "color" || word == "colour") return "color";
    if (word == "gray" || word == "grey") return "gray";
    throw EUsageError("\"" + given + "\" is not a scan mode: give color or gray");
}

// LEFT,TOP,WIDTH,HEIGHT in millimetres: four numbers, none negative, the
// width and height above 0.
std::vector<double> ScanAreaValue(const std::string& given) {
    // The message is built once because two places throw it: the test of each part and the test of
    // the whole list.
    const std::string wrong = "\"" + given +
                              "\" is not a scan area: give LEFT,TOP,WIDTH,HEIGHT in "
                              "millimetres, such as 0,0,80,100";
    std::vector<double> values;
    // Each turn takes the text up to the next comma, or to the end when there is none. 0,0,80,100
    // takes four turns and yields 0, 0, 80 and 100.
    for (size_t start = 0;;) {
        const size_t comma = given.find(',', start);
        const std::string part = TrimBlanks(
            given.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        double value = 0;
        const char* last = part.data() + part.size();
        // from_chars always reads a point as the decimal mark, whatever the locale, which leaves
        // the comma free as separator. It stops at the first character that does not fit, so the
        // test that `end` reached `last` is what refuses 80mm.
        const auto [end, error] = std::from_chars(part.data(), last, value);
        // Written as !(value >= 0) rather than value < 0 because from_chars also reads nan, and
        // every comparison with it is false. The upper limit of 10000 takes care of inf.
        if (part.empty() || error != std::errc() || end != last || !(value >= 0) || value > 10000)
            throw EUsageError(wrong);
        values.push_back(value);
        if (comma == std::string::npos) break;
        // After a trailing comma `start` equals the length of the text, so the next turn sees an
        // empty part and refuses it: 0,0,80, is an error, not three values.
        start = comma + 1;
    }
    // The count is tested first, which makes the two index accesses valid. Too many numbers are
    // found only here, since the loop accepts any amount. Left and top may be 0; width and height
    // may not.
    if (values.size() != 4 || values[2] <= 0 || values[3] <= 0) throw EUsageError(wrong);
    return values;
}

using G = TOptionGroup;
using A = TOptionArgument;

// The rows are filled by position, in the order of TCommandLineOption's fields. Apply is a plain
// function pointer, so a lambda here cannot capture anything. Rows of one group need not stand
// together: HelpText collects them by Group and shows them in table order, so --pages, placed
// among the fitting rows, comes first under Input.
const std::vector<TCommandLineOption> Options = {
    {"rgb-level", "", "N", A::oaRequired, "", G::ogSettings, "RGBLevel",
     "a pixel whose red, green and blue all exceed N becomes white, and so transparent "
     "(0 or above 255 means 200; a negative level whitens every pixel); auto: the level "
     "chosen from the image's histogram",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "RGBLevel", v); }, ""},
    {"stamp-color", "", "COLOR", A::oaRequired, "", G::ogSettings, "StampColor, Stamp",
     "repaint the ink of the hue range in COLOR (#RRGGBB, $BBGGRR or the packed decimal "
     "red + 256 x green + 65536 x blue, 0 to 0xFFFFFF); turns recolouring on",
     [](TRunOptions& r, const std::string& v) {
         // The colour goes first, so a refused one does not turn recolouring on. As later pairs
         // win, --no-stamp --stamp-color C ends with recolouring on, while --stamp-color C
         // --no-stamp ends with it off and the colour still set.
         SetKey(r, "StampColor", StampColorValue(v));
         SetKey(r, "Stamp", "1");
     },
     ""},
    {"hue", "", "LO-HI", A::oaRequired, "", G::ogSettings, "HueLo, HueHi",
     "the hue range that is repainted, in degrees from 0 to 360, both ends included "
     "(pure greys count as 300)",
     ApplyHue, ""},
    {"brightness", "", "N", A::oaRequired, "", G::ogSettings, "Brightness",
     "repaint only pixels darker than N percent of full brightness",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "Brightness", v); }, ""},
    {"stamp", "", "", A::oaNone, "", G::ogSettings, "Stamp",
     "turn recolouring on, with the colour of the settings file",
     [](TRunOptions& r, const std::string&) { SetKey(r, "Stamp", "1"); }, ""},
    {"no-stamp", "", "", A::oaNone, "", G::ogSettings, "Stamp", "turn recolouring off",
     [](TRunOptions& r, const std::string&) { SetKey(r, "Stamp", "0"); }, ""},
    {"format", "", "FORMAT", A::oaRequired, "", G::ogSettings, "Format, OUT_FILE_EXT",
     "write png (white is the transparent colour key), gif, png8 (an indexed PNG, smaller), "
     "pdf (one page at the mark's physical size) or svg (the mark traced into outlines)",
     ApplyFormat, "png gif png8 pdf svg"},
    {"set", "", "KEY=VALUE", A::oaRequired, "", G::ogSettings, "any",
     "set any key of the settings file, in the file's notation", ApplySet, ""},
    {"settings", "", "FILE", A::oaRequired, "", G::ogSettings, "",
     "read this settings file instead of the one found beside the program, in "
     "~/.config/clarovex/ or in /etc/xdg/clarovex/",
     [](TRunOptions& r, const std::string& v) {
         // An empty SettingsFile means that the usual places are searched. Without this test
         // --settings with an empty value, such as an unset shell variable, would quietly use
         // another file.
         if (v.empty()) throw EUsageError("give the name of a settings file");
         r.SettingsFile = v;
     },
     "file"},
    {"print-settings", "", "", A::oaNone, "", G::ogSettings, "",
     "show the settings in effect, where each value came from and why it differs from the "
     "text given, the names that are no keys, and the places searched when no file was "
     "found; then end",
     [](TRunOptions& r, const std::string&) { r.PrintSettings = true; }, ""},

    {"edges", "", "EDGES", A::oaRequired, "", G::ogClean, "Edges",
     "hard (every pixel paper or opaque ink) or soft (an RGBA PNG whose alpha is the ink's "
     "coverage, the edge's colour freed of the paper's tint)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "Edges", v); }, "hard soft"},
    {"solid-level", "", "N", A::oaRequired, "", G::ogClean, "SolidLevel",
     "soft edges: ink at or below this level (0 to 255) is fully opaque; auto: the level of "
     "the darkest fiftieth of the ink",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "SolidLevel", v); }, "auto"},
    {"ramp", "", "RAMP", A::oaRequired, "", G::ogClean, "Ramp",
     "soft edges between the levels: linear, or contrast (coverage in proportion to the "
     "pixel's contrast, so that faint strokes stay visible)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "Ramp", v); }, "linear contrast"},
    {"paper", "", "PAPER", A::oaRequired, "", G::ogClean, "Paper",
     "the paper the levels are measured against: white, auto (the image's dominant light "
     "colour), local (estimated around every pixel and divided out: shadows, gutters, "
     "vignettes, casts) or a colour (#RRGGBB, $BBGGRR or packed decimal)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "Paper", v); }, "white auto local"},
    {"flatten", "", "", A::oaNone, "", G::ogClean, "Flatten",
     "divide an uneven background (a shadow, a vignette, a colour cast) out first",
     [](TRunOptions& r, const std::string&) { SetKey(r, "Flatten", "1"); }, ""},
    {"document", "", "", A::oaNone, "", G::ogClean, "Preset",
     "the setting recommended for real scans and photographs: Paper=local RGBLevel=auto "
     "Edges=soft Ramp=contrast Greys=keep (each can still be given)",
     [](TRunOptions& r, const std::string&) { SetKey(r, "Preset", "document"); }, ""},
    {"keep-greys", "", "", A::oaNone, "", G::ogClean, "Greys",
     "hard edges: judge pure greys by the level like any other pixel instead of whitening "
     "them all, so that black and grey ink stays",
     [](TRunOptions& r, const std::string&) { SetKey(r, "Greys", "keep"); }, ""},
    {"specks", "", "SIZE", A::oaRequired, "", G::ogClean, "Specks",
     "remove groups of ink smaller than SIZE: pixels (12) or square millimetres (0.2mm2)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "Specks", v); }, ""},
    {"holes", "", "SIZE", A::oaRequired, "", G::ogClean, "Holes",
     "fill holes in the ink smaller than SIZE, in the units of --specks",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "Holes", v); }, ""},
    {"matte", "", "COLOR", A::oaRequired, "", G::ogClean, "Matte",
     "GIF with soft edges: compose every covered pixel over COLOR (the page the mark will "
     "sit on); none: keep pixels at least half covered",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "Matte", v); }, "none"},

    {"crop", "", "MARGIN", A::oaOptional, "0", G::ogFit, "Crop, CropMargin",
     "cut the output to the mark plus MARGIN: pixels (12) or a length (2mm, 0.5cm, 0.1in)",
     [](TRunOptions& r, const std::string& v) {
         // A bare --crop arrives with the row's OptionalDefault, so it sets Crop=1 and
         // CropMargin=0. --crop=2mm sets the margin to 2mm instead.
         SetKey(r, "Crop", "1");
         SetKey(r, "CropMargin", v);
     },
     ""},
    {"keep-dpi", "", "", A::oaNone, "", G::ogFit, "KeepDPI",
     "write the source's resolution into the PNG (pHYs), so documents place the mark at its "
     "real size",
     [](TRunOptions& r, const std::string&) { SetKey(r, "KeepDPI", "1"); }, ""},
    {"dpi", "", "N", A::oaRequired, "", G::ogFit, "DPI",
     "write N dots per inch instead of the source's resolution, whatever else resamples (a "
     "physical size is then met at N dpi)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "DPI", v); }, ""},
    {"width", "", "LENGTH", A::oaRequired, "", G::ogFit, "Width",
     "resample the mark to this width, aspect ratio kept: pixels or a length (40mm)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "Width", v); }, ""},
    {"height", "", "LENGTH", A::oaRequired, "", G::ogFit, "Height",
     "resample the mark to this height, aspect ratio kept: pixels or a length (15mm)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "Height", v); }, ""},
    {"max-width", "", "PX", A::oaRequired, "", G::ogFit, "MaxWidth",
     "shrink the mark to at most PX pixels wide (the physical size kept)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "MaxWidth", v); }, ""},
    {"max-height", "", "PX", A::oaRequired, "", G::ogFit, "MaxHeight",
     "shrink the mark to at most PX pixels high (the physical size kept)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "MaxHeight", v); }, ""},
    {"auto-orient", "", "", A::oaNone, "", G::ogFit, "AutoOrient",
     "turn a JPEG upright by its EXIF orientation, a TIFF by its Orientation tag, first",
     [](TRunOptions& r, const std::string&) { SetKey(r, "AutoOrient", "1"); }, ""},
    {"pages", "", "LIST", A::oaRequired, "", G::ogInput, "Pages",
     "the pages of a TIFF or PDF of several to convert, as 1,3-4 (each to NAME-N_TR.PNG); default "
     "all",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "Pages", v); }, ""},
    {"max-bytes", "", "SIZE", A::oaRequired, "", G::ogFit, "MaxBytes",
     "try smaller encodings until the file fits in SIZE bytes (65536, 64K, 1M)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "MaxBytes", v); }, ""},
    {"vector", "", "", A::oaNone, "", G::ogFit, "Vector",
     "pdf: fill the page with the mark traced into outlines, as svg does, instead of the image",
     [](TRunOptions& r, const std::string&) { SetKey(r, "Vector", "1"); }, ""},
    {"vector-colors", "", "N", A::oaRequired, "", G::ogFit, "VectorColors",
     "svg and --vector: trace the ink in N colours (1 to 8, one path each; 1, the default, is "
     "the ink's mean colour); auto: as many as the ink has, at most 8. Recolouring adds the "
     "print colour",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "VectorColors", v); }, "auto"},
    {"trace-smooth", "", "N", A::oaRequired, "", G::ogFit, "TraceSmooth",
     "tracing: the corner threshold, 0 (every corner sharp, the default) to 1.3334 (every "
     "corner rounded into curves)",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "TraceSmooth", v); }, ""},
    {"trace-speckle", "", "PX", A::oaRequired, "", G::ogFit, "TraceSpeckle",
     "tracing: drop outlines of at most PX pixels; auto (the default): below the --specks "
     "size when that is given, else 2",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "TraceSpeckle", v); }, "auto"},
    {"trace-optimize", "", "N", A::oaRequired, "", G::ogFit, "TraceOptimize",
     "tracing: how far joined curves may stray from the outline, in pixels (0: no joining); "
     "default 0.2",
     [](TRunOptions& r, const std::string& v) { SetKey(r, "TraceOptimize", v); }, ""},

    {"recursive", "r", "", A::oaNone, "", G::ogInput, "",
     "walk folders into their subfolders (hidden files and folders and our own outputs are "
     "passed over)",
     [](TRunOptions& r, const std::string&) { r.Recursive = true; }, ""},
    {"watch", "", "DIR", A::oaRequired, "", G::ogInput, "",
     "keep running and convert every source written or moved into DIR (with -r, into its "
     "subfolders too) until Ctrl+C",
     [](TRunOptions& r, const std::string& v) {
         // RunOptions decides whether to watch by testing WatchDir for emptiness, so an empty
         // value would otherwise count as no --watch at all.
         if (v.empty()) throw EUsageError("give the folder to watch");
         r.WatchDir = v;
     },
     "dir"},

    {"output", "o", "DIR", A::oaRequired, "", G::ogOutput, "",
     "write the results into DIR (made when missing) instead of beside each source; with -r "
     "the sources' subfolders are kept. With one source a name ending in .png, .gif or .pdf "
     "is the output file itself (its extension names the format), and - is standard output",
     [](TRunOptions& r, const std::string& v) {
         // An empty OutputDir stands for writing beside each source. An empty value is refused so
         // that results do not land there by accident.
         if (v.empty()) throw EUsageError("give the output folder");
         r.OutputDir = v;
     },
     "dir"},
    {"suffix", "", "TEXT", A::oaRequired, "", G::ogOutput, "",
     "put TEXT between a source's name and the output's extension (default _TR); {ext} in "
     "TEXT stands for the source's extension in lower case",
     [](TRunOptions& r, const std::string& v) {
         // The suffix becomes part of a file name, and a slash in it would turn that name into a
         // path to another folder. An empty suffix is accepted.
         if (v.find('/') != std::string::npos) throw EUsageError("a suffix cannot hold a '/'");
         r.Suffix = v;
     },
     ""},
    {"overwrite", "", "", A::oaNone, "", G::ogOutput, "",
     "replace an existing output once the new file is complete (the default)",
     [](TRunOptions& r, const std::string&) { r.Overwrite = TOverwritePolicy::opOverwrite; }, ""},
    {"skip-existing", "", "", A::oaNone, "", G::ogOutput, "",
     "leave a source whose output exists alone, and count it as skipped",
     [](TRunOptions& r, const std::string&) { r.Overwrite = TOverwritePolicy::opSkipExisting; },
     ""},
    {"no-clobber", "", "", A::oaNone, "", G::ogOutput, "",
     "never replace an output: a source whose output exists fails, also one made while it "
     "was converted",
     [](TRunOptions& r, const std::string&) { r.Overwrite = TOverwritePolicy::opNoClobber; }, ""},

    {"jobs", "j", "N", A::oaRequired, "", G::ogRun, "",
     "convert N files at once (default: one per core, fewer when memory would not hold them)",
     [](TRunOptions& r, const std::string& v) { r.Jobs = JobCount(v); }, ""},

    {"quiet", "q", "", A::oaNone, "", G::ogFeedback, "", "print only errors",
     [](TRunOptions& r, const std::string&) { r.Verbosity = TVerbosity::vbQuiet; }, ""},
    {"verbose", "v", "", A::oaNone, "", G::ogFeedback, "",
     "print a line for each file (source -> output (ms, bytes)) and a summary, and what the "
     "settings file held that was not used",
     [](TRunOptions& r, const std::string&) { r.Verbosity = TVerbosity::vbVerbose; }, ""},
    {"json", "", "", A::oaNone, "", G::ogFeedback, "",
     "print one JSON object per file and a summary object on standard output (and a "
     "settings object for what the settings file held that was not used)",
     [](TRunOptions& r, const std::string&) { r.Json = true; }, ""},

    {"scan", "", "DEVICE", A::oaOptional, "", G::ogScan, "",
     "scan one image from DEVICE (--scan=DEVICE or --scan DEVICE; without it the first "
     "scanner found) and convert it as a source, into -o DIR or the current folder as "
     "scan-YYYYMMDD-HHMMSS_TR.PNG",
     [](TRunOptions& r, const std::string& v) {
         // Scan is a field of its own because an empty ScanDevice is valid: it means the first
         // scanner found. In --scan DEVICE the word is parsed as a PATH, and RunOptions moves it
         // into ScanDevice afterwards.
         r.Scan = true;
         r.ScanDevice = v;
     },
     ""},
    {"list-scanners", "", "", A::oaNone, "", G::ogScan, "",
     "list the scanners found, one name a line as --scan takes it, then end",
     [](TRunOptions& r, const std::string&) { r.ListScanners = true; }, ""},
    {"resolution", "", "N", A::oaRequired, "", G::ogScan, "",
     "scan at N dots per inch, or the device's nearest (default 300); the scan's density",
     [](TRunOptions& r, const std::string& v) {
         r.ScanResolution = Bounded(v, 19200, "a resolution");
     },
     ""},
    {"mode", "", "MODE", A::oaRequired, "", G::ogScan, "", "scan in color (the default) or gray",
     [](TRunOptions& r, const std::string& v) { r.ScanMode = ScanModeValue(v); }, "color gray"},
    {"scan-count", "", "N", A::oaRequired, "", G::ogScan, "",
     "scan N pages, each its own output (scan-...-1_TR.PNG ...), asking on a terminal for "
     "Enter before each page after the first",
     [](TRunOptions& r, const std::string& v) { r.ScanCount = Bounded(v, 1000, "a count"); }, ""},
    {"scan-area", "", "L,T,W,H", A::oaRequired, "", G::ogScan, "",
     "scan only the area W by H millimetres whose top left corner lies L mm from the bed's "
     "left edge and T mm from its top, each edge the device's nearest (default: the device's "
     "own area, for a flatbed the whole bed)",
     [](TRunOptions& r, const std::string& v) { r.ScanArea = ScanAreaValue(v); }, ""},

    {"help", "h", "", A::oaNone, "", G::ogInformation, "", "show this help and end",
     [](TRunOptions& r, const std::string&) { r.Help = true; }, ""},
    {"version", "", "", A::oaNone, "", G::ogInformation, "", "show the version and end",
     [](TRunOptions& r, const std::string&) { r.Version = true; }, ""},
};

// "-o, --output DIR", "    --crop[=MARGIN]"
std::string OptionNames(const TCommandLineOption& o) {
    // The four spaces are as wide as a short name with its dash, comma and blank, so the long
    // names line up in the help whether or not a row has a short one.
    std::string text = o.Short[0] != '\0' ? std::string("-") + o.Short + ", " : "    ";
    text += std::string("--") + o.Long;
    switch (o.Argument) {
        case A::oaNone:
            break;
        case A::oaRequired:
            text += std::string(" ") + o.ValueName;
            break;
        case A::oaOptional:
            // The brackets enclose the '=' as well, since an optional value is taken only when
            // joined to the name by it.
            text += std::string("[=") + o.ValueName + "]";
            break;
    }
    return text;
}

// Words of `text` in lines of at most `width` characters, each after `indent`.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
    // `out` holds the finished lines and `line` the one being filled. `width` counts the text
    // without the indent, and the first line gets no indent because the caller has already placed
    // something before it.
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the blank before the word: with width 15, a line of 10 characters takes a word
        // of 4 but not one of 5. The test for an empty line lets a word longer than the width
        // stand on a line of its own instead of leaving a blank line before it.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Steps over the blank. After the last word this passes the end of the text, which ends
        // the loop.
        start = end + 1;
    }
    // The last line is still in `line` and is returned without a line break, so callers add their
    // own.
    return out + line;
}

}  // namespace

// Hands out the table itself, not a copy. It is built during static initialisation, so a static
// initialiser in another source file must not call this: the table might not exist yet.
const std::vector<TCommandLineOption>& CommandLineOptions() {
    return Options;
}

// There is no default label, so a compiler that checks switches over enums can point out a new
// group without a title. Until it has one, the empty string at the end is returned.
const char* GroupTitle(TOptionGroup group) {
    switch (group) {
        case G::ogSettings:
            return "Settings (each one wins over the settings file)";
        case G::ogClean:
            return "Cleaning the mark (settings keys too)";
        case G::ogFit:
            return "Fitting documents (settings keys too)";
        case G::ogInput:
            return "Input";
        case G::ogOutput:
            return "Output";
        case G::ogRun:
            return "Running";
        case G::ogFeedback:
            return "Feedback";
        case G::ogScan:
            return "Scanning (through SANE)";
        case G::ogInformation:
            return "Information";
    }
    return "";
}

// Works in two passes. CLI11 first splits the words and only collects the text of each option;
// then the options are walked in the order given and each row's Apply changes the run. Conflicts
// between options, such as --scan with --watch, are not looked for here but in RunOptions.
TRunOptions ParseCommandLine(int argc, const char* const* argv) {
    CLI::App app("", "clarovex");
    // --help is a row of the table like every other option.
    app.set_help_flag();
    // Leads from CLI11's option back to its row. The keys belong to `app` and the values point
    // into the constant table, so both stay valid for the whole function.
    std::map<CLI::Option*, const TCommandLineOption*> rows;
    for (const TCommandLineOption& row : Options) {
        std::string names = std::string("--") + row.Long;
        // CLI11 takes both names in one string, short one first: the output row becomes
        // -o,--output.
        if (row.Short[0] != '\0') names = std::string("-") + row.Short + "," + names;
        CLI::Option* option = nullptr;
        switch (row.Argument) {
            case A::oaNone:
                // Without disable_flag_override CLI11 would accept --stamp=0. The Apply of a plain
                // flag ignores its value, so that would turn recolouring on; this way it is an
                // error.
                option = app.add_flag(names)->disable_flag_override();
                break;
            case A::oaRequired:
                option = app.add_option(names)->type_name(row.ValueName);
                break;
            case A::oaOptional:
                // A flag with a default takes its value only after '=', so the
                // next word stays a path.
                option = app.add_flag(names + "{" + row.OptionalDefault + "}");
                break;
        }
        // Keeps the value of every occurrence. The second pass needs them all, and under CLI11's
        // default policy a repeated option that takes one value would be an error.
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        rows[option] = &row;
    }
    TRunOptions run;
    // CLI11 writes the remaining words straight into run.Paths, so `run` has to exist before the
    // parse and stay in place until it is done.
    app.add_option("PATH", run.Paths);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Unknown options and missing values surface here. They leave as the same exception type
        // as a refused value, so a caller has one type to catch.
        throw EUsageError(e.what());
    }
    // parse_order names an option once for each time it was given, and `seen` counts how often it
    // has come up so far. For --width 40 --format gif --width 20 the walk meets width, format,
    // width, and the second width takes its second result, so Width=20 is the later pair and wins.
    std::map<CLI::Option*, size_t> seen;
    for (CLI::Option* option : app.parse_order()) {
        const auto row = rows.find(option);
        // The words collected as PATH appear in the order too, but have no row; they are already
        // in run.Paths.
        if (row == rows.end()) continue;
        const std::vector<std::string>& results = option->results();
        // A new entry in the map starts at 0, so the first occurrence reads results[0] and the
        // increment prepares for the next.
        const size_t k = seen[option]++;
        // If there are fewer results than occurrences, Apply gets an empty string instead of a
        // read past the end.
        const std::string value = k < results.size() ? results[k] : std::string();
        try {
            // The order counts for fields of the run as much as for settings keys: --skip-existing
            // --no-clobber leaves the policy at opNoClobber.
            row->second->Apply(run, value);
        } catch (const EUsageError& e) {
            // The long name is used even when the short one was typed: -j 0 gives --jobs: "0" is
            // not a number of jobs from 1 to 1024. The first bad value ends the walk, so later
            // ones go unreported.
            throw EUsageError(std::string("--") + row->second->Long + ": " + e.Message);
        }
    }
    return run;
}

std::string HelpText() {
    // Names fill the first 28 columns and help texts the remaining 51.
    constexpr size_t NameColumn = 28, Width = 79;
    std::string text =
        "Usage: clarovex [OPTIONS] PATH...\n"
        "       clarovex [OPTIONS] --watch DIR\n"
        "       clarovex [OPTIONS] --scan [DEVICE] [-o DIR]\n"
        "       clarovex --list-scanners\n"
        "\n" +
        Wrapped(
            "Turns the light paper of scanned stamps, seals and signatures (JPEG, BMP, PNG, TIFF, "
            "WebP, HEIC/HEIF, AVIF, PDF or Netpbm) "
            "white and writes each mark on a transparent background, as PNG or GIF. Each PATH "
            "is an image or a folder of images, or - for an image on standard input (the result "
            "then goes to standard output); a.jpg gives a_TR.PNG beside it. Settings come "
            "from the settings file (--settings FILE, else clarovex.INI beside the program, "
            "else ~/.config/clarovex/clarovex.ini, else /etc/xdg/clarovex/clarovex.ini), and "
            "the options below win over it key by key.",
            0, Width) +
        "\n";
    // Relies on the groups being numbered from 0 without gaps and on ogInformation being the last.
    // A group added after it would be missing from the help.
    for (int g = 0; g <= static_cast<int>(G::ogInformation); ++g) {
        text += std::string("\n") + GroupTitle(static_cast<G>(g)) + ":\n";
        for (const TCommandLineOption& o : Options) {
            if (static_cast<int>(o.Group) != g) continue;
            std::string names = "  " + OptionNames(o);
            // At least two blanks must separate the names from the help text. Names of 14
            // characters, as for -j, --jobs N with its margin, get 14 blanks; 26 characters just
            // fit; from 27 on the help text starts on the next line, at the same column.
            names += names.size() + 2 <= NameColumn ? std::string(NameColumn - names.size(), ' ')
                                                    : "\n" + std::string(NameColumn, ' ');
            text += names + Wrapped(o.Help, NameColumn, Width - NameColumn) + "\n";
        }
    }
    text +=
        "\nExamples:\n"
        "  clarovex scans/*.jpg                    convert the JPEG files, results beside them\n"
        "  clarovex -r -o out scans                every scan below scans/, into out/\n"
        "  clarovex --format gif --stamp-color '#1E3CC8' --hue 180-260 scans\n"
        "  clarovex --skip-existing -q -j 4 scans  only new scans, four at a time, quietly\n"
        "  clarovex --watch inbox -o done          convert scans as they arrive\n"
        "  clarovex --print-settings               show the settings and where they come from\n"
        "  clarovex --scan --resolution 600 -o out scan a seal at 600 dpi into out/\n"
        "\n" +
        Wrapped(
            "Exit status: 0 when every file was converted (or skipped by --skip-existing), 1 "
            "when a file failed, 2 for a usage error, 130 after Ctrl+C, 143 after SIGTERM. One "
            "image path and nothing else converts that image with the settings file found as "
            "above; a folder alone or a second argument is the command line; no argument opens "
            "the window.",
            0, Width) +
        "\n";
    return text;
}

std::string VersionText() {
    // The macro must expand to a string. No line break is added, so the caller that prints the
    // text supplies it.
    return std::string("clarovex ") + CLAROVEX_VERSION;
}

}  // namespace clarovex
