// Converting files in parallel threads. Files wait in a queue; a worker takes
// the next one only while the estimated peaks of the files in hand, that one
// included, fit the memory budget (a file alone is always taken). Finished
// results wait for the main thread, which is woken through a file descriptor
// so that it can wait on signals and folder events at the same time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/source_walk.h"

namespace clarovex {

enum class TFileStatus { fsConverted, fsSkipped, fsFailed };

// The source after a failed conversion, against what it was when it began.
enum class TSourceChange { scNone, scChanged, scGone };

struct TFileResult {
    std::string Source;
    std::string Output;
    TFileStatus Status = TFileStatus::fsFailed;
    std::string Message;  // the reason of a failure or a skip
    double Milliseconds = 0;
    uint64_t Bytes = 0;  // of the output written
    // What the conversion passed over (damaged EXIF, a density GIF cannot carry).
    std::vector<std::string> Warnings;
    // A failure of a file still being written or already removed says
    // nothing of the file's last state (a watch retries or passes it over).
    TSourceChange Change = TSourceChange::scNone;
    // Converted, but nothing is left: every pixel became paper.
    bool Empty = false;
};

class TJobRunner {
public:
    using TWork = std::function<TFileResult(const TPlannedFile&)>;

    // `memoryBudget` 0: no bound. Raises EOutOfResources when a worker
    // cannot be started (the ones already started are ended first).
    TJobRunner(int workers, uint64_t memoryBudget, TWork work);
    ~TJobRunner();
    TJobRunner(const TJobRunner&) = delete;
    TJobRunner& operator=(const TJobRunner&) = delete;

    void Add(TPlannedFile file);
    // No more files: the workers end once the queue is empty.
    void Close();
    // Files not yet started are dropped; those in hand finish.
    void Cancel();
    // Waits for the workers to end (after Close or Cancel).
    void Join();

    // Readable while finished results wait.
    int ReadyFd() const { return readyFd_; }
    std::vector<TFileResult> TakeResults();
    // True when every file added has its result taken or was dropped.
    bool Idle();
    bool IsQueued(const std::string& source);

private:
    void Worker();
    void Wake();
    bool Admissible() const;

    TWork work_;
    uint64_t budget_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TPlannedFile> queue_;
    std::vector<TFileResult> results_;
    uint64_t bytesInHand_ = 0;
    int running_ = 0;
    bool closed_ = false;
    bool cancelled_ = false;
    int readyFd_ = -1;
    std::vector<std::thread> threads_;
};

// The number of processors this process may run on.
int ProcessorCount();

}  // namespace clarovex
