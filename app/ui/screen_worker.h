// The thread that converts for the screen. Requests come faster than big
// conversions finish (a slider drag), so only the newest counts: a request
// that has not started when a newer one arrives is dropped unrun, and a
// result that a newer request has overtaken is dropped when it is done.
// Nothing of Qt here; the window is told of results through a callback.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace clarovex {

class TPNGObject;

// A result as a preview shows it: the PNG object, and the size of the whole
// result it stands for (larger when it was brought down to the preview).
struct TScreenPicture {
    std::unique_ptr<TPNGObject> Png;
    int FullWidth = 0, FullHeight = 0;
    std::string Note{};  // for the hint line (ResultNote)
};

// What a screen conversion gives: its picture, or the error it raised, to be
// raised again on the GUI thread.
struct TScreenResult {
    uint64_t Request = 0;
    TScreenPicture Picture;
    std::exception_ptr Error;

    TScreenResult();
    TScreenResult(TScreenResult&&) noexcept;
    TScreenResult& operator=(TScreenResult&&) noexcept;
    ~TScreenResult();
};

class TScreenWorker {
public:
    using TJob = std::function<TScreenPicture()>;

    // `resultReady` runs on the worker thread whenever the newest request's
    // result is there to take; it must only hand the news over (post it).
    explicit TScreenWorker(std::function<void()> resultReady);
    // Waits for a running job to end; a pending one is dropped.
    ~TScreenWorker();
    TScreenWorker(const TScreenWorker&) = delete;
    TScreenWorker& operator=(const TScreenWorker&) = delete;

    // Queues the job in place of any that has not started; returns its number.
    uint64_t Submit(TJob job);
    // Waits until the newest request is done or `milliseconds` have passed
    // (negative: no limit), then takes its result if it is there.
    std::optional<TScreenResult> Wait(int milliseconds);
    // The newest request's result when it is done (once).
    std::optional<TScreenResult> Take();
    // True while a job runs or waits.
    bool Busy() const;

    // For tests: jobs run, and jobs dropped before or after running.
    uint64_t JobsRun() const;
    uint64_t JobsDropped() const;

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a job or the end
    std::condition_variable done_;  // the newest request finished
    std::function<void()> resultReady_;
    std::optional<std::pair<uint64_t, TJob>> pending_;
    std::optional<TScreenResult> result_;
    uint64_t newest_ = 0;
    uint64_t running_ = 0;  // request number of the running job; 0: none
    uint64_t finished_ = 0;
    uint64_t run_ = 0, dropped_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace clarovex
