/*
 * Tests WorkerPool, which runs spawned tasks on worker threads. The tests show that it starts more
 * threads than there are cores when tasks block, that it reuses an idle worker and retires it
 * after the idle time passed to its constructor, and that it starts again after all workers have
 * retired. Destroying the pool waits for its tasks, which the first and last tests rely on to read
 * their counters after the block. A task that throws does not stop later tasks from running.
 */
#include "host/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vh::host {
namespace {

using namespace std::chrono_literals;

// Tasks that only finish when all of them run at once: a fixed-size pool would deadlock here.
TEST(WorkerPool, RunsMoreBlockingTasksAtOnceThanCores) {
  // At least twice the cores plus three. With 8 cores that is 8 * 2 + 3 = 19 tasks, all of which
  // must be running at once for any of them to finish.
  const int tasks = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) * 2 + 3;
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  std::atomic<int> finished{0};
  {
    WorkerPool pool;
    for (int i = 0; i < tasks; ++i) {
      pool.spawn([&] {
        std::unique_lock lock(mutex);
        ++arrived;
        all_in.notify_all();
        // wait_for with a predicate returns false if 20 s pass before every task arrives. That
        // task then finishes without counting, so the final check fails instead of hanging.
        if (all_in.wait_for(lock, 20s, [&] { return arrived == tasks; })) ++finished;
      });
    }
  }  // waits for every task
  EXPECT_EQ(finished.load(), tasks);
}

TEST(WorkerPool, ReusesIdleWorkersAndRetiresThem) {
  // The 200 ms is the idle time after which a worker retires, as the wait for worker_count to
  // reach 0 below shows.
  WorkerPool pool(200ms);
  std::atomic<int> done{0};
  for (int round = 0; round < 5; ++round) {
    pool.spawn([&] { ++done; });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Waits until this round's task has run and its worker is idle again, so the next spawn can
    // reuse it rather than start a new thread.
    while ((done.load() <= round || pool.idle_count() == 0) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_EQ(done.load(), 5);
  // Five rounds run on one thread, because each spawn found the previous worker idle.
  EXPECT_EQ(pool.worker_count(), 1u);  // one after another: the idle worker took each

  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (pool.worker_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(pool.worker_count(), 0u);
  pool.spawn([&] { ++done; });  // a retired pool starts again
  // The deadline is extended by five seconds because the first one may already be close.
  while (done.load() < 6 && std::chrono::steady_clock::now() < deadline + 5s) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(done.load(), 6);
}

TEST(WorkerPool, ThrowingTaskLeavesThePoolWorking) {
  std::atomic<int> done{0};
  {
    WorkerPool pool;
    pool.spawn([] { throw std::runtime_error("boom"); });
    pool.spawn([&] { ++done; });
  }
  // The throwing task counts nothing, and the later task still runs once.
  EXPECT_EQ(done.load(), 1);
}

}  // namespace
}  // namespace vh::host
