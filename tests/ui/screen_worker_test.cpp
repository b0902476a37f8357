// The worker that converts for the screen: the newest request wins, requests
// overtaken before they start never run, results overtaken while running
// are dropped, and errors come back to be raised on the GUI thread.
#include "app/ui/screen_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "png/png_object.h"

namespace clarovex::test {
namespace {

using namespace std::chrono_literals;

// The worker's news, counted as it comes from the worker thread.
class TNews {
public:
    std::function<void()> Callback() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            came_.notify_all();
        };
    }
    // Waits until `count` news have come; false when they have not within 10 s.
    bool WaitFor(int count) {
        std::unique_lock lock(mutex_);
        return came_.wait_for(lock, 10s, [&] { return count_ >= count; });
    }
    int Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable came_;
    int count_ = 0;
};

// A job that records that it ran and gives a picture `width` wide.
TScreenWorker::TJob Job(std::vector<int>& ran, std::mutex& m, int width) {
    return [&ran, &m, width] {
        std::lock_guard lock(m);
        ran.push_back(width);
        return TScreenPicture{nullptr, width, 1};
    };
}

TEST(ScreenWorker, NewestRequestWinsAndStaleOnesAreDropped) {
    TNews news;
    TScreenWorker worker(news.Callback());
    std::mutex m;
    std::vector<int> ran;

    // The first job holds the worker until released.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    worker.Submit([&, released] {
        started.set_value();
        released.wait();
        return TScreenPicture{nullptr, 1, 1};
    });
    started.get_future().wait();
    EXPECT_TRUE(worker.Busy());
    worker.Submit(Job(ran, m, 2));
    worker.Submit(Job(ran, m, 3));
    const uint64_t newest = worker.Submit(Job(ran, m, 4));
    // Not done within the time: nothing to take yet.
    EXPECT_FALSE(worker.Wait(10).has_value());
    release.set_value();

    std::optional<TScreenResult> result = worker.Wait(-1);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Request, newest);
    EXPECT_EQ(result->Picture.FullWidth, 4);
    EXPECT_FALSE(result->Error);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(ran, std::vector<int>{4});
    }
    EXPECT_EQ(worker.JobsRun(), 2u);
    // 2 and 3 never started; 1 finished after 4 was asked for.
    EXPECT_EQ(worker.JobsDropped(), 3u);
    // The news follows the result, once.
    EXPECT_TRUE(news.WaitFor(1));
    EXPECT_EQ(news.Count(), 1);
    // Taken once.
    EXPECT_FALSE(worker.Take().has_value());
    EXPECT_FALSE(worker.Busy());
}

TEST(ScreenWorker, ResultIsTakenOnceEitherByWaitingOrWhenTheNewsComes) {
    TNews news;
    TScreenWorker worker(news.Callback());
    std::mutex m;
    std::vector<int> ran;
    worker.Submit(Job(ran, m, 7));
    ASSERT_TRUE(news.WaitFor(1));
    std::optional<TScreenResult> taken = worker.Take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->Picture.FullWidth, 7);
    EXPECT_FALSE(worker.Wait(-1).has_value());

    worker.Submit(Job(ran, m, 8));
    std::optional<TScreenResult> waited = worker.Wait(-1);
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(waited->Picture.FullWidth, 8);
    EXPECT_FALSE(worker.Take().has_value());
}

TEST(ScreenWorker, ErrorsComeBackAsTheyWereRaised) {
    TScreenWorker worker([] {});
    worker.Submit([]() -> TScreenPicture { throw EInvalidGraphic("The image has no pixels"); });
    std::optional<TScreenResult> result = worker.Wait(-1);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->Error);
    try {
        std::rethrow_exception(result->Error);
        FAIL() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, "The image has no pixels");
    }
    // The worker goes on after a failed job.
    worker.Submit([] { return TScreenPicture{std::make_unique<TPNGObject>(), 5, 5}; });
    result = worker.Wait(-1);
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(result->Picture.Png, nullptr);
}

// The running job goes on only once the worker is being ended: ending
// returns after it finished, and the job queued behind it never runs.
TEST(ScreenWorker, EndingWaitsForTheRunningJobAndDropsThePendingOne) {
    std::atomic<bool> secondRan{false}, finished{false};
    std::promise<void> started, ending;
    std::shared_future<void> ended = ending.get_future().share();
    auto worker = std::make_unique<TScreenWorker>([] {});
    worker->Submit([&, ended] {
        started.set_value();
        ended.wait();
        finished = true;
        return TScreenPicture{};
    });
    started.get_future().wait();
    worker->Submit([&] {
        secondRan = true;
        return TScreenPicture{};
    });
    bool finishedWhenEnded = false;
    std::thread ender([&] {
        ending.set_value();
        worker.reset();
        finishedWhenEnded = finished.load();
    });
    ender.join();
    EXPECT_TRUE(finishedWhenEnded);
    EXPECT_FALSE(secondRan.load());
}

}  // namespace
}  // namespace clarovex::test
