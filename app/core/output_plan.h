// Several sources converted at once, each to its own output: a source given
// again with the same output is converted once, and an output that two
// sources would write, or that is itself one of the sources, is refused.
// The command line plans its files so, and the window its drops.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace clarovex {

struct TOutputCollision {
    enum class TKind {
        ckBothWrite,   // File would write the output Other writes already
        ckOverSource,  // File would write over Other, which is a source
    };
    TKind Kind;
    size_t File;  // the refused one, an index into the planned files
    size_t Other;
};

struct TOutputPlan {
    // The files to convert, as indices in the order given: repeats and the
    // later writers of a shared output left out.
    std::vector<size_t> Kept;
    // Every output two sources would write, in the order given; then every
    // kept file that would write over a source.
    std::vector<TOutputCollision> Collisions;
};

// Paths are compared with symbolic links and "." resolved (a missing tail
// as written). `files`: source and output of each.
TOutputPlan PlanOutputs(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace clarovex
