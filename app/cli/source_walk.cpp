#include "app/cli/source_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/cli/image_probe.h"
#include "app/cli/report.h"
#include "app/core/file_names.h"
#include "app/core/output_plan.h"
#include "app/core/source_formats.h"

namespace clarovex {

namespace fs = std::filesystem;

namespace {

// The suffix of the described batch name: outputs of a run with the default
// suffix are passed over whatever suffix is in use now.

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsOutputName(const std::string& name, const std::string& suffix) {
    const std::string extension = UpperExtension(name);
    if (extension != OutputExtension(TOutputFormat::ofPng) &&
        extension != OutputExtension(TOutputFormat::ofGif)) {
        return false;
    }
    const std::string base = WithoutExtension(name);
    return EndsWith(base, OutputSuffix) || (!suffix.empty() && EndsWith(base, suffix));
}

// A path for messages and for comparing: symbolic links and "." resolved,
// a missing tail kept as written.
std::string Resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return fs::path(path).lexically_normal().string();
    return p.string();
}

class TWalk {
public:
    TWalk(bool recursive, const TOutputRules& rules, TSourceList& list)
        : recursive_(recursive), rules_(rules), list_(list) {
        if (!rules.OutputDir.empty()) outputDir_ = Resolved(rules.OutputDir);
    }

    void Folder(const fs::path& root, const fs::path& relative) {
        const fs::path folder = relative.empty() ? root : root / relative;
        std::vector<fs::directory_entry> entries;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back(*it);
        }
        if (ec) {
            list_.Problems.emplace_back(folder.string(), ec.message());
            return;
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.path().filename() < b.path().filename();
        });
        for (const fs::directory_entry& entry : entries) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            std::error_code typeError;
            // Folders reached through a link are not entered: a link back up
            // would never end.
            if (entry.is_directory(typeError) && !entry.is_symlink(typeError)) {
                if (recursive_ && Resolved(entry.path().string()) != outputDir_) {
                    Folder(root, relative / name);
                }
                continue;
            }
            if (!entry.is_regular_file(typeError) || !IsWalkedSourceName(name, rules_.Suffix))
                continue;
            const std::string source = entry.path().string();
            list_.Files.push_back(
                PlanFile(source, PlannedOutput(source, relative.string(), rules_)));
        }
    }

private:
    bool recursive_;
    const TOutputRules& rules_;
    TSourceList& list_;
    std::string outputDir_;
};

}  // namespace

TPlannedFile PlanFile(const std::string& source, const std::string& output) {
    const TSourceEstimate estimate = EstimateSource(source);
    return {source, output, estimate.PeakBytes, estimate.Work};
}

std::string PlannedOutput(const std::string& source, const std::string& relativeFolder,
                          const TOutputRules& rules) {
    if (rules.OutputDir.empty()) return OutputFileName(source, rules.Format, rules.Suffix);
    fs::path target(rules.OutputDir);
    if (!relativeFolder.empty() && relativeFolder != ".") target /= relativeFolder;
    target /= fs::path(source).filename();
    return OutputFileName(target.string(), rules.Format, rules.Suffix);
}

bool IsWalkedSourceName(const std::string& name, const std::string& suffix) {
    if (name.empty() || name[0] == '.') return false;
    if (FindSourceFormat(UpperExtension(name), TLoadMode::lmBatch) == nullptr) return false;
    return !IsOutputName(name, suffix);
}

TSourceList CollectSources(const std::vector<std::string>& paths, bool recursive,
                           const TOutputRules& rules) {
    TSourceList list;
    TWalk walk(recursive, rules, list);
    for (const std::string& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            walk.Folder(fs::path(path), fs::path());
        } else {
            list.Files.push_back(PlanFile(path, PlannedOutput(path, "", rules)));
        }
    }
    return list;
}

std::vector<std::string> FindCollisions(std::vector<TPlannedFile>& files) {
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const TPlannedFile& file : files) outputs.emplace_back(file.Source, file.Output);
    const TOutputPlan plan = PlanOutputs(outputs);
    std::vector<std::string> lines;
    for (const TOutputCollision& collision : plan.Collisions) {
        const TPlannedFile& file = files[collision.File];
        if (collision.Kind == TOutputCollision::TKind::ckBothWrite) {
            lines.push_back(EscapeForTerminal(files[collision.Other].Source) + " and " +
                            EscapeForTerminal(file.Source) + " would both write " +
                            EscapeForTerminal(file.Output));
        } else {
            lines.push_back(EscapeForTerminal(file.Source) + " would write over the source " +
                            EscapeForTerminal(file.Output));
        }
    }
    std::vector<TPlannedFile> kept;
    for (const size_t i : plan.Kept) kept.push_back(std::move(files[i]));
    files = std::move(kept);
    return lines;
}

}  // namespace clarovex
