/*
 * Tests the shared registry of running work, which holds two lock-guarded maps: cancel flags and
 * active download records, read and changed through get_active_downloads and cancel_action. A lock
 * becomes poisoned when code throws while holding it, and the tests check that a poisoned map
 * fails only its own users with a fixed message while the other map keeps working. The last test
 * runs jobs that poll their flags while cancels arrive from the main thread, with each job's
 * clean-up taking cancel_flags before active_downloads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/immediate_commands.hpp"

namespace vh {
namespace {

TEST(AppState, StartsEmptyAndIgnoresAbsentIds) {
  AppState state;
  auto listed = get_active_downloads(state);
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
  // Cancelling an unknown id succeeds and adds no flag entry.
  EXPECT_TRUE(cancel_action(state, "nobody").ok());
  EXPECT_TRUE(state.cancel_flags.lock().value()->empty());
  // erase returns 0 because nothing was ever stored under that id.
  EXPECT_EQ(state.active_downloads.lock().value()->erase("nobody"), 0u);
}

TEST(AppState, PuttingAFlagAgainReplacesItAndReleasesTheOld) {
  AppState state;
  const auto first_job = make_cancel_flag();
  const auto second_job = make_cancel_flag();
  (*state.cancel_flags.lock().value())["g1"] = first_job;
  // Two owners: the local copy and the map's entry.
  EXPECT_EQ(first_job.use_count(), 2);
  (*state.cancel_flags.lock().value())["g1"] = second_job;
  // Assigning over the key drops the map's reference, so only the local one remains.
  EXPECT_EQ(first_job.use_count(), 1);
  EXPECT_EQ(state.cancel_flags.lock().value()->size(), 1u);

  // Only the newer job can be reached.
  ASSERT_TRUE(cancel_action(state, "g1").ok());
  // cancel_action raises the flag now stored under the id.
  EXPECT_TRUE(second_job->load());
  EXPECT_FALSE(first_job->load());
}

TEST(AppState, EntriesAreReplacedUpdatedAndCopied) {
  AppState state;
  {
    auto downloads = state.active_downloads.lock();
    (*downloads.value())["g1"] = ActiveDownload{"g1", DownloadStatus::Downloading, 0, 0, 0.0f};
    (*downloads.value())["g1"] = ActiveDownload{"g1", DownloadStatus::Extracting, 0, 0, 0.0f};
    auto& entry = (*downloads.value())["g1"];
    entry.downloaded = 7;
    entry.percentage = 12.5f;
    (*downloads.value())["g2"] = ActiveDownload{"g2"};
  }
  auto listed = get_active_downloads(state);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& entry : listed.value()) {
    if (entry.id != "g1") continue;
    EXPECT_EQ(entry.status, DownloadStatus::Extracting);
    EXPECT_EQ(entry.downloaded, 7u);
    EXPECT_EQ(entry.percentage, 12.5f);
  }
  // The list is a copy: changing it leaves the registry alone.
  listed->front().id = "changed";
  // No "changed" key appears, so edits to the list do not reach the map.
  EXPECT_EQ(state.active_downloads.lock().value()->count("changed"), 0u);
}

template <typename T>
void poison(PoisonableMutex<T>& mutex) {
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("job failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

TEST(AppState, PoisonedDownloadsMapFailsItsUsersAndLeavesFlagsWorking) {
  AppState state;
  const auto flag = make_cancel_flag();
  (*state.cancel_flags.lock().value())["g1"] = flag;
  poison(state.active_downloads);

  // Asked twice: the poison stays, so the second call fails as well.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto listed = get_active_downloads(state);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), "poisoned lock: another task failed inside");
  }
  // cancel_action raises the flag, then fails on reaching the poisoned downloads map.
  const auto cancelled = cancel_action(state, "g1");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(flag->load());  // raised before the poisoned map was reached, and stays raised

  auto flags = state.cancel_flags.lock();
  ASSERT_TRUE(flags.ok());
  // The flag entry was not removed by the failed cancel.
  EXPECT_EQ(flags.value()->size(), 1u);
}

TEST(AppState, PoisonedFlagsMapFailsCancelAndLeavesDownloadsWorking) {
  AppState state;
  (*state.active_downloads.lock().value())["g1"] = ActiveDownload{"g1"};
  poison(state.cancel_flags);

  // With the flags map poisoned, the cancel fails, and the download record below stays untouched.
  const auto cancelled = cancel_action(state, "g1");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "poisoned lock: another task failed inside");
  const auto listed = get_active_downloads(state);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->size(), 1u);  // nothing was removed
}

// Jobs read their flags without a lock and update their records while cancels come in from
// another thread; every job must see its cancel and stop.
TEST(AppState, FlagsRaisedWhileJobsRun) {
  AppState state;
  constexpr int kJobs = 4;
  std::vector<std::thread> jobs;
  std::atomic<int> started{0};
  for (int i = 0; i < kJobs; ++i) {
    const std::string id = "g" + std::to_string(i);
    const auto flag = make_cancel_flag();
    (*state.cancel_flags.lock().value())[id] = flag;
    (*state.active_downloads.lock().value())[id] = ActiveDownload{id};
    // id and flag are captured by value, so every thread keeps its own copies after this loop pass
    // ends.
    jobs.emplace_back([&state, &started, id, flag] {
      started.fetch_add(1);
      std::uint64_t chunks = 0;
      // Read without a lock; the flag is atomic, and relaxed order is enough to see the raise in
      // time.
      while (!flag->load(std::memory_order_relaxed)) {
        ++chunks;
        auto downloads = state.active_downloads.lock();
        // A poisoned downloads lock makes the job stop at once.
        if (!downloads) return;
        const auto found = downloads.value()->find(id);
        if (found != downloads.value()->end()) found->second.downloaded = chunks;
      }
      // Clean-up after a cancel, in lock order.
      auto flags = state.cancel_flags.lock();
      auto downloads = state.active_downloads.lock();
      // Erases only when both locks were taken without poison.
      if (flags && downloads) {
        flags.value()->erase(id);
        downloads.value()->erase(id);
      }
    });
  }
  while (started.load() < kJobs) std::this_thread::yield();
  for (int i = 0; i < kJobs; ++i) {
    // Listing must still succeed while the jobs keep taking the downloads lock in their loops.
    ASSERT_TRUE(get_active_downloads(state).ok());
    ASSERT_TRUE(cancel_action(state, "g" + std::to_string(i)).ok());
  }
  // A join returns only after that job saw its flag and cleaned up, so both maps must now be
  // empty.
  for (auto& job : jobs) job.join();
  EXPECT_TRUE(state.cancel_flags.lock().value()->empty());
  EXPECT_TRUE(state.active_downloads.lock().value()->empty());
}

}  // namespace
}  // namespace vh
