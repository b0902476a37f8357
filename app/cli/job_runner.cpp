/*
 * Runs conversions on a set of threads sharing one queue, one results list and the counters behind
 * mutex_. Add puts a file at the back; a worker takes the front one once the budget admits it,
 * converts it with the lock released, then stores the result and raises the eventfd. The main
 * thread waits on that descriptor and collects with TakeResults. Workers end only after Cancel, or
 * after Close once the queue is empty, so Join must follow one of the two.
 */
#include "app/cli/job_runner.h"

#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/exceptions.h"

namespace clarovex {

TJobRunner::TJobRunner(int workers, uint64_t memoryBudget, TWork work)
    : work_(std::move(work)), budget_(memoryBudget) {
    readyFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (readyFd_ < 0)
        throw EOutOfResources(std::string("Cannot start the conversions. ") + std::strerror(errno));
    try {
        for (int i = 0; i < std::max(1, workers); ++i) threads_.emplace_back([this] { Worker(); });
    } catch (const std::system_error& e) {
        // The threads already running must end before they are destroyed,
        // or their destructors would end the program.
        Cancel();
        Join();
        close(readyFd_);
        throw EOutOfResources(std::string("Cannot start the conversions. ") + e.what());
    }
}

TJobRunner::~TJobRunner() {
    Cancel();
    Join();
    close(readyFd_);
}

void TJobRunner::Add(TPlannedFile file) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(file));
    }
    changed_.notify_all();
}

void TJobRunner::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void TJobRunner::Cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        queue_.clear();
    }
    changed_.notify_all();
}

void TJobRunner::Join() {
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
}

bool TJobRunner::Admissible() const {
    if (queue_.empty()) return false;
    // With nothing running, the front file is admitted whatever its size, so one larger than the
    // budget cannot block the queue forever. With a budget of 100 and 60 in hand, a front file of
    // 50 waits (110 > 100), and so does a smaller one behind it, since only the front is looked
    // at.
    return running_ == 0 || budget_ == 0 || bytesInHand_ + queue_.front().PeakBytes <= budget_;
}

void TJobRunner::Wake() {
    const uint64_t one = 1;
    // A counter at its limit is awake already.
    const ssize_t ignored = write(readyFd_, &one, sizeof one);
    (void)ignored;
}

void TJobRunner::Worker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock,
                      [this] { return cancelled_ || Admissible() || (closed_ && queue_.empty()); });
        // Admissible is false for an empty queue, so an empty queue gets here only after Close or
        // Cancel.
        if (cancelled_ || queue_.empty()) return;
        TPlannedFile file = std::move(queue_.front());
        queue_.pop_front();
        bytesInHand_ += file.PeakBytes;
        ++running_;
        lock.unlock();
        // The work must report failure in its result: an exception leaving a thread's function
        // ends the program.
        TFileResult result = work_(file);
        lock.lock();
        // Counters and result change under one lock, so Idle cannot see running_ at 0 with the
        // last result still missing.
        bytesInHand_ -= file.PeakBytes;
        --running_;
        results_.push_back(std::move(result));
        Wake();
        changed_.notify_all();
    }
}

// The descriptor is drained before the results are swapped out. The other way round, a result
// stored in between would lose its wake-up and wait unseen; this way the worst case is a wake-up
// that finds nothing.
std::vector<TFileResult> TJobRunner::TakeResults() {
    uint64_t count = 0;
    // Only the wake-up matters, not the count; an empty counter reads EAGAIN.
    const ssize_t ignored = read(readyFd_, &count, sizeof count);
    (void)ignored;
    std::vector<TFileResult> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(results_);
    return taken;
}

bool TJobRunner::Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty() && running_ == 0 && results_.empty();
}

bool TJobRunner::IsQueued(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const TPlannedFile& file : queue_) {
        if (file.Source == source) return true;
    }
    return false;
}

int ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace clarovex
