/*
 * Runs conversion jobs one at a time on a thread of its own and keeps only the newest request's
 * result. Submit fills a single waiting slot, Run empties it, and Wait or Take moves the result
 * out. One mutex guards the slot, the result and the counters; it is released while a job or the
 * callback runs.
 */
#include "app/ui/screen_worker.h"

#include <chrono>

#include "png/png_object.h"

namespace clarovex {

TScreenResult::TScreenResult() = default;
TScreenResult::TScreenResult(TScreenResult&&) noexcept = default;
TScreenResult& TScreenResult::operator=(TScreenResult&&) noexcept = default;
TScreenResult::~TScreenResult() = default;

// The thread starts here and uses the other members at once, so thread_ has to stay the last one
// declared.
TScreenWorker::TScreenWorker(std::function<void()> resultReady)
    : resultReady_(std::move(resultReady)), thread_([this] { Run(); }) {}

TScreenWorker::~TScreenWorker() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep. A job already running may still call resultReady_ before the join
        // returns.
        stop_ = true;
        if (pending_) ++dropped_;
        pending_.reset();
    }
    wake_.notify_all();
    thread_.join();
}

uint64_t TScreenWorker::Submit(TJob job) {
    uint64_t request;
    {
        std::lock_guard lock(mutex_);
        request = ++newest_;
        if (pending_) ++dropped_;
        pending_.emplace(request, std::move(job));
        // A result of an older request is stale now.
        result_.reset();
    }
    wake_.notify_one();
    return request;
}

std::optional<TScreenResult> TScreenWorker::Wait(int milliseconds) {
    std::unique_lock lock(mutex_);
    // Both are 0 before the first Submit, so Wait then returns at once with nothing.
    const auto ready = [this] { return finished_ == newest_; };
    if (milliseconds < 0) {
        done_.wait(lock, ready);
    } else if (!done_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return std::nullopt;
    }
    std::optional<TScreenResult> result = std::move(result_);
    result_.reset();
    return result;
}

std::optional<TScreenResult> TScreenWorker::Take() {
    std::lock_guard lock(mutex_);
    std::optional<TScreenResult> result = std::move(result_);
    // A moved-from optional still holds a value; without the reset a second Take would return an
    // emptied result.
    result_.reset();
    return result;
}

bool TScreenWorker::Busy() const {
    std::lock_guard lock(mutex_);
    return pending_.has_value() || running_ != 0;
}

uint64_t TScreenWorker::JobsRun() const {
    std::lock_guard lock(mutex_);
    return run_;
}

uint64_t TScreenWorker::JobsDropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void TScreenWorker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
        if (stop_) return;
        auto [request, job] = std::move(*pending_);
        pending_.reset();
        running_ = request;
        ++run_;
        lock.unlock();

        TScreenResult result;
        result.Request = request;
        try {
            result.Picture = job();
        } catch (...) {
            result.Error = std::current_exception();
        }
        // The job's captures (the source it read) go here, off the GUI thread.
        job = nullptr;

        lock.lock();
        running_ = 0;
        // With 1 running, submitting 2 and 3 drops 2 unrun; 1 then ends as stale, leaving two jobs
        // dropped and two run once 3 starts.
        const bool newest = request == newest_;
        if (!newest) {
            ++dropped_;
            continue;
        }
        result_ = std::move(result);
        finished_ = request;
        done_.notify_all();
        // Unlocked so that the callback may call Take or Submit without deadlock.
        lock.unlock();
        resultReady_();
        lock.lock();
    }
}

}  // namespace clarovex
