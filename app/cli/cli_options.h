// The options of the command line as one table: each row gives the long and
// short name, the value it takes, its group and help text, and how its value
// applies: settings keys in the file's notation, or a field of the run.
// Parsing, --help, the man page and the completion all follow this table.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/core/file_names.h"
#include "platform/exceptions.h"

namespace clarovex {

// A command line the program cannot run: the message is one line.
CLAROVEX_EXCEPTION(EUsageError, Exception);

enum class TOverwritePolicy { opOverwrite, opSkipExisting, opNoClobber };

enum class TVerbosity { vbQuiet, vbNormal, vbVerbose };

// What the command line asks for, apart from the settings keys.
struct TRunOptions {
    std::vector<std::string> Paths;
    bool Recursive = false;
    std::string OutputDir;  // empty: beside each source
    std::string Suffix = OutputSuffix;
    TOverwritePolicy Overwrite = TOverwritePolicy::opOverwrite;
    int Jobs = 0;  // 0: one per core
    TVerbosity Verbosity = TVerbosity::vbNormal;
    bool Json = false;
    std::string WatchDir;
    std::string SettingsFile;  // --settings; empty: searched for
    bool PrintSettings = false;
    bool Help = false;
    bool Version = false;
    // --scan: one image from the scanner (ScanDevice, "" the first one found)
    // instead of PATHs; --list-scanners.
    bool Scan = false;
    std::string ScanDevice;
    bool ListScanners = false;
    int ScanResolution = 0;  // dots per inch; 0: 300 where the device has the setting
    std::string ScanMode;    // "color" or "gray"; "": colour where the device has it
    int ScanCount = 0;       // pages, with a prompt between them on a terminal; 0: one
    // --scan-area: left, top, width, height in millimetres, the corner from
    // the bed's top left one; empty: the device's own area.
    std::vector<double> ScanArea;
    // Settings keys with values in the settings file's notation, in the order
    // given; a later value of a key wins.
    std::vector<std::pair<std::string, std::string>> Overrides;
};

enum class TOptionArgument {
    oaNone,      // a flag
    oaRequired,  // --name VALUE or --name=VALUE
    oaOptional,  // --name or --name=VALUE (never the next word)
};

enum class TOptionGroup {
    ogSettings,
    ogClean,
    ogFit,
    ogInput,
    ogOutput,
    ogRun,
    ogFeedback,
    ogScan,
    ogInformation
};

struct TCommandLineOption {
    const char* Long;       // without the dashes
    const char* Short;      // one letter, or ""
    const char* ValueName;  // "N", "COLOR"; "" for a flag
    TOptionArgument Argument;
    // The value an optional value stands for when it is left out.
    const char* OptionalDefault;
    TOptionGroup Group;
    // The settings keys the option sets ("" for options of the run).
    const char* Keys;
    const char* Help;
    // Takes the value (the flag's own text for flags); raises EUsageError
    // with the reason when the value cannot be used.
    void (*Apply)(TRunOptions& run, const std::string& value);
    // For completion: "file", "dir", or the words the value may be.
    const char* Completion;
};

const std::vector<TCommandLineOption>& CommandLineOptions();

// The title of a group as --help and the man page show it.
const char* GroupTitle(TOptionGroup group);

// The options as given, in order. Raises EUsageError.
TRunOptions ParseCommandLine(int argc, const char* const* argv);

// The whole --help text.
std::string HelpText();

// "clarovex 1.0".
std::string VersionText();

}  // namespace clarovex
