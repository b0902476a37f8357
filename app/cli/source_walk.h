// The files a command line converts: paths given one by one, folders walked
// (with -r into subfolders), each source paired with the output it writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/file_names.h"
#include "app/core/options.h"

namespace clarovex {

struct TOutputRules {
    std::string OutputDir;  // empty: beside the source
    std::string Suffix = OutputSuffix;
    TOutputFormat Format = TOutputFormat::ofPng;
};

struct TPlannedFile {
    std::string Source;
    std::string Output;
    uint64_t PeakBytes = 0;  // estimated memory of its conversion
    uint64_t Work = 0;       // estimated time, relative
};

// The file with its estimates read from the source's header.
TPlannedFile PlanFile(const std::string& source, const std::string& output);

struct TSourceList {
    std::vector<TPlannedFile> Files;
    // Folders that could not be read, with the reason.
    std::vector<std::pair<std::string, std::string>> Problems;
    // The walk ended early because `stopped` said so.
    bool Stopped = false;
};

// The output of a source found in `relativeFolder` below a given folder
// ("" for a path given as it is): beside the source, or under the output
// folder with the relative folder kept.
std::string PlannedOutput(const std::string& source, const std::string& relativeFolder,
                          const TOutputRules& rules);

// True for a file name a folder walk converts: one of the source extensions
// (any case), not hidden, and not an output of ours (<name>_TR.PNG, or with
// the suffix in use). In a suffix, {ext} stands for the source's extension
// in lower case.
bool IsWalkedSourceName(const std::string& name, const std::string& suffix);

// Every path given is taken as a source (a missing or unknown one fails when
// converted); folders give the sources they hold, in name order. `stopped`,
// when given, is asked between folders whether the walk is to end.
TSourceList CollectSources(const std::vector<std::string>& paths, bool recursive,
                           const TOutputRules& rules,
                           const std::function<bool()>& stopped = nullptr);

// Drops repeats of one source with one output, and returns one line for each
// output that two sources would write or that is itself a source.
// `extensionsOnly` is set when two of those sources differ in their
// extension alone (a.jpg and a.png in one folder).
std::vector<std::string> FindCollisions(std::vector<TPlannedFile>& files,
                                        bool* extensionsOnly = nullptr);

}  // namespace clarovex
