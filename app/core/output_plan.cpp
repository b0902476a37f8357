/*
 * Resolves each path to one comparable form, then plans in two passes: the first gives each output
 * to the first file naming it and records the sources, the second checks the kept outputs against
 * those sources.
 */
#include "app/core/output_plan.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace clarovex {

namespace fs = std::filesystem;

namespace {

std::string Resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // A path that cannot be resolved is still compared, by its normalized spelling alone.
    if (ec) return fs::path(path).lexically_normal().string();
    return p.string();
}

}  // namespace

TOutputPlan PlanOutputs(const std::vector<std::pair<std::string, std::string>>& files) {
    TOutputPlan plan;
    std::map<std::string, size_t> byOutput;  // resolved output -> the file writing it
    std::map<std::string, size_t> sources;   // resolved source -> its first file
    std::vector<std::string> sourceOf(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        sourceOf[i] = Resolved(files[i].first);
        sources.emplace(sourceOf[i], i);
        // A repeat of the same source and output takes neither branch below: it is not kept and is
        // no collision.
        const auto [found, added] = byOutput.emplace(Resolved(files[i].second), i);
        if (added) {
            plan.Kept.push_back(i);
        } else if (sourceOf[found->second] != sourceOf[i]) {
            plan.Collisions.push_back({TOutputCollision::TKind::ckBothWrite, i, found->second});
        }
    }
    // Needs the complete source map, since an output may name a source given later in the list.
    for (const size_t i : plan.Kept) {
        const auto source = sources.find(Resolved(files[i].second));
        if (source != sources.end()) {
            plan.Collisions.push_back({TOutputCollision::TKind::ckOverSource, i, source->second});
        }
    }
    return plan;
}

}  // namespace clarovex
