/*
 * Splits an image's rows into near-equal bands, runs the first in the calling thread and the
 * others in threads of their own, and joins those threads before raising a failure. The thread
 * limit is one atomic shared by the whole process, read afresh for each image large enough to be
 * split.
 */
#include "app/core/row_bands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "app/core/pipeline.h"

namespace clarovex {

namespace {

// Below this many pixels starting threads costs more than it saves.
constexpr int64_t SmallImage = int64_t{1} << 18;
// Bands narrower than this many rows are not worth a thread.
constexpr int LeastBandRows = 32;

std::atomic<int> stageThreads{0};

int Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors the calling thread may run on, which can be fewer than the machine
    // has.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

void SetStageThreads(int threads) {
    stageThreads = std::clamp(threads, 0, MaxStageThreads);
}

int StageThreads() {
    const int set = stageThreads;
    return set > 0 ? set : std::min(Processors(), MaxStageThreads);
}

void ForEachRowBand(int rows, int width, const std::function<void(int first, int end)>& pass) {
    if (rows <= 0) return;
    int bands = int64_t{rows} * std::max(width, 0) < SmallImage ? 1 : StageThreads();
    // For 4000 x 100 pixels with 8 threads allowed, 100 / 32 gives 3 bands: rows 0-32, 33-65 and
    // 66-99. Fewer than 32 rows give 0, raised to 1.
    bands = std::clamp(std::min(bands, rows / LeastBandRows), 1, MaxStageThreads);
    if (bands == 1) {
        pass(0, rows);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<size_t>(bands));
    auto run = [&](int band) {
        const int first = static_cast<int>(int64_t{rows} * band / bands);
        const int end = static_cast<int>(int64_t{rows} * (band + 1) / bands);
        try {
            pass(first, end);
        } catch (...) {
            // An exception leaving a thread would end the program, so each band stores its own in
            // its own slot, which needs no lock.
            failures[static_cast<size_t>(band)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(bands - 1));
    try {
        for (int band = 1; band < bands; ++band) threads.emplace_back(run, band);
    } catch (...) {
        // No thread to be had: the bands that have none run here.
        for (int band = static_cast<int>(threads.size()) + 1; band < bands; ++band) run(band);
    }
    run(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace clarovex
