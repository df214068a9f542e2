#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarmek {
namespace {

// Items never hold more than the budget at once (unless one alone is larger); every part of a piece of
// work runs once, from inside items too; with one thread all runs on the caller.
TEST(WorkerPool, ItemsWithinTheBudgetAndPartsOnFreeThreads) {
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    const std::vector<size_t> weights = {5, 1, 1, 9, 2, 2, 2, 12, 0, 3, 3, 3, 3, 1};
    std::mutex m;
    size_t held = 0, most = 0;
    std::vector<int> parts_done(weights.size(), 0);
    std::atomic<int> on_caller{0};
    const auto caller = std::this_thread::get_id();
    ParallelFor parallel = pool.Parallel();
    pool.Start(weights, 10, [&](size_t i) {
      {
        std::lock_guard lock(m);
        held += weights[i];
        most = std::max(most, held);
      }
      if (std::this_thread::get_id() == caller) ++on_caller;
      std::vector<std::atomic<int>> runs(7);
      RunParallel(parallel, runs.size(), [&](size_t k) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++runs[k];
      });
      for (auto& r : runs) parts_done[i] += r.load() == 1;
      std::lock_guard lock(m);
      held -= weights[i];
    });
    for (size_t i = 0; i < weights.size(); ++i) pool.Wait(i);
    EXPECT_LE(most, 12u);  // the item of 12 alone; otherwise at most 10
    for (int done : parts_done) EXPECT_EQ(done, 7);
    EXPECT_EQ(on_caller.load() == static_cast<int>(weights.size()), threads == 1);
  }
}

TEST(WorkerPool, FinishStartsNoMoreAndErrorsComeOutOfWait) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    std::atomic<int> ran{0};
    pool.Start(std::vector<size_t>(100, 1), 1, [&](size_t i) {
      ++ran;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (i == 2) throw std::runtime_error("item 2");
    });
    pool.Wait(0);
    EXPECT_THROW(pool.Wait(2), std::runtime_error);
    pool.Finish();
    const int after_finish = ran.load();
    EXPECT_LT(after_finish, 100);
    pool.Wait(99);  // never started: does not block
    EXPECT_EQ(ran.load(), after_finish);
    // A new batch runs after a finished one.
    std::atomic<int> second{0};
    pool.Start(std::vector<size_t>(5, 0), 0, [&](size_t) { ++second; });
    for (size_t i = 0; i < 5; ++i) pool.Wait(i);
    EXPECT_EQ(second.load(), 5);
  }
}

// Posting returns at once; the tasks run on the workers (their parts too), and the pool's end waits for
// them all. With one thread a task runs as it is posted.
TEST(WorkerPool, PostedTasksRunBesideTheCallerAndTheEndWaitsForThem) {
  for (unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> ran{0}, open_in_time{0}, on_caller{0};
    std::promise<void> open;
    const std::shared_future<void> opened = open.get_future().share();
    const auto caller = std::this_thread::get_id();
    {
      WorkerPool pool(threads);
      const ParallelFor parallel = pool.Parallel();
      for (int t = 0; t < 5; ++t)
        pool.Post([&, opened] {
          if (std::this_thread::get_id() == caller) ++on_caller;
          // Beside the caller, each task waits for the caller to have posted them all.
          if (threads > 1) open_in_time += opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          std::atomic<int> parts{0};
          RunParallel(parallel, 3, [&](size_t) { ++parts; });
          ran += parts.load() == 3;
        });
      open.set_value();
    }
    EXPECT_EQ(ran.load(), 5);
    EXPECT_EQ(on_caller.load(), threads == 1 ? 5 : 0);
    EXPECT_EQ(open_in_time.load(), threads == 1 ? 0 : 5);
  }
}

TEST(WorkerPool, RunInOrderGivesResultsInOrderFromManyThreads) {
  std::vector<int> work(50, 0);
  std::vector<size_t> done;
  RunInOrder(
      work.size(), 8, [&](size_t i) {
        std::this_thread::sleep_for(std::chrono::milliseconds((50 - i) % 7));
        work[i] = static_cast<int>(i) * 2;
      },
      [&](size_t i) {
        EXPECT_EQ(work[i], static_cast<int>(i) * 2);
        done.push_back(i);
      });
  ASSERT_EQ(done.size(), 50u);
  for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], i);
}

// Once stopped no further work begins and no further result is taken; what throws comes out.
TEST(WorkerPool, RunInOrderStopsAndPassesErrorsOn) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    StopSignal stop;
    std::atomic<int> ran{0};
    std::vector<size_t> done;
    RunInOrder(
        100, threads,
        [&](size_t) {
          ++ran;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](size_t i) {
          done.push_back(i);
          if (i == 9) stop.Request();
        },
        &stop);
    EXPECT_EQ(done.size(), 10u);
    EXPECT_LT(ran.load(), 100);
    const int after = ran.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), after);  // nothing runs once it has returned
    EXPECT_THROW(RunInOrder(
                     5, threads, [](size_t i) { if (i == 3) throw std::runtime_error("item 3"); }, [](size_t) {}),
                 std::runtime_error);
  }
}

}  // namespace
}  // namespace tarmek
