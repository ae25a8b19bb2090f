#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/engine/registry.hpp"

namespace vh {
namespace {

TEST(AppState, StartsEmptyAndIgnoresAbsentIds) {
  AppState state;
  auto listed = get_active_downloads(state);
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
  EXPECT_TRUE(cancel_action(state, "nobody").ok());
  EXPECT_TRUE(state.cancel_flags.lock().value()->empty());
  EXPECT_EQ(state.active_downloads.lock().value()->erase("nobody"), 0u);
}

// A job cancelled while a new call for the same id registers: the page's cancel drops the entry,
// the new call registers its own flag and entry, and only then does the old job clean up.
struct StaleCleanUp {
  const char* name;
  Status (*clean_up)(AppState&, const std::string&, const CancelFlag&);
  Status (*restart)(AppState&, const std::string&, const CancelFlag&);
};

void PrintTo(const StaleCleanUp& c, std::ostream* out) {
  *out << c.name;
}

class AnOlderJobsCleanUp : public testing::TestWithParam<StaleCleanUp> {};

TEST_P(AnOlderJobsCleanUp, LeavesTheRestartedJobsFlagAndEntry) {
  const StaleCleanUp& c = GetParam();
  AppState state;
  const auto old_job = make_cancel_flag();
  ASSERT_TRUE(engine::register_download(state, "g1", old_job).ok());
  ASSERT_TRUE(cancel_action(state, "g1").ok());
  ASSERT_TRUE(old_job->load());

  const auto new_job = make_cancel_flag();
  ASSERT_TRUE(c.restart(state, "g1", new_job).ok());
  ASSERT_TRUE(c.clean_up(state, "g1", old_job).ok());

  EXPECT_EQ(state.cancel_flags.lock().value()->at("g1"), new_job);
  EXPECT_EQ(state.active_downloads.lock().value()->count("g1"), 1u);
  // The next cancel still reaches the running job.
  ASSERT_TRUE(cancel_action(state, "g1").ok());
  EXPECT_TRUE(new_job->load());
  // And the running job's own clean-up leaves nothing behind.
  ASSERT_TRUE(engine::withdraw(state, "g1", new_job).ok());
  EXPECT_TRUE(state.cancel_flags.lock().value()->empty());
  EXPECT_TRUE(state.active_downloads.lock().value()->empty());
}

INSTANTIATE_TEST_SUITE_P(
    ExitsAndRestarts, AnOlderJobsCleanUp,
    testing::Values(StaleCleanUp{"WithdrawAfterADownloadRestart", engine::withdraw,
                                 engine::register_download},
                    StaleCleanUp{"ReleaseFlagAfterADownloadRestart", engine::release_flag,
                                 engine::register_download},
                    StaleCleanUp{"WithdrawAfterAnExtractionStart", engine::withdraw,
                                 engine::register_extraction},
                    StaleCleanUp{"ReleaseFlagAfterAnExtractionStart", engine::release_flag,
                                 engine::register_extraction}),
    [](const auto& info) { return std::string(info.param.name); });

// Jobs restart one id over and over while cancels keep coming: each cancel drops the entry, so a
// new job registers while the cancelled one is still cleaning up. A clean-up that took the newer
// job's flag would leave that job with a flag no cancel can reach: it would wait forever.
TEST(AppState, RestartsRacingCancelsNeverLoseTheRunningJobsFlag) {
  AppState state;
  constexpr int kJobs = 4;
  constexpr int kRunsPerJob = 100;
  std::atomic<bool> done{false};
  std::atomic<int> lost{0};
  std::thread canceller([&] {
    while (!done.load()) EXPECT_TRUE(cancel_action(state, "g1").ok());
  });
  std::vector<std::thread> jobs;
  for (int j = 0; j < kJobs; ++j) {
    jobs.emplace_back([&] {
      for (int run = 0; run < kRunsPerJob;) {
        const auto flag = make_cancel_flag();
        if (!engine::register_download(state, "g1", flag).ok()) {
          std::this_thread::yield();
          continue;
        }
        ++run;
        // A bound only against a hang: the canceller raises a reachable flag at once.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!flag->load() && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::yield();
        }
        const bool reached = flag->load();
        EXPECT_TRUE(engine::withdraw(state, "g1", flag).ok());
        if (!reached) {
          ++lost;
          return;
        }
      }
    });
  }
  for (auto& job : jobs) job.join();
  done = true;
  canceller.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_TRUE(state.cancel_flags.lock().value()->empty());
  EXPECT_TRUE(state.active_downloads.lock().value()->empty());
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

  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto listed = get_active_downloads(state);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), "poisoned lock: another task failed inside");
  }
  const auto cancelled = cancel_action(state, "g1");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(flag->load());  // raised before the poisoned map was reached, and stays raised

  auto flags = state.cancel_flags.lock();
  ASSERT_TRUE(flags.ok());
  EXPECT_EQ(flags.value()->size(), 1u);
}

TEST(AppState, PoisonedFlagsMapFailsCancelAndLeavesDownloadsWorking) {
  AppState state;
  (*state.active_downloads.lock().value())["g1"] = ActiveDownload{"g1"};
  poison(state.cancel_flags);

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
    jobs.emplace_back([&state, &started, id, flag] {
      started.fetch_add(1);
      std::uint64_t chunks = 0;
      while (!flag->load(std::memory_order_relaxed)) {
        ++chunks;
        auto downloads = state.active_downloads.lock();
        if (!downloads) return;
        const auto found = downloads.value()->find(id);
        if (found != downloads.value()->end()) found->second.downloaded = chunks;
      }
      // Clean-up after a cancel, in lock order.
      auto flags = state.cancel_flags.lock();
      auto downloads = state.active_downloads.lock();
      if (flags && downloads) {
        flags.value()->erase(id);
        downloads.value()->erase(id);
      }
    });
  }
  while (started.load() < kJobs) std::this_thread::yield();
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(get_active_downloads(state).ok());
    ASSERT_TRUE(cancel_action(state, "g" + std::to_string(i)).ok());
  }
  for (auto& job : jobs) job.join();
  EXPECT_TRUE(state.cancel_flags.lock().value()->empty());
  EXPECT_TRUE(state.active_downloads.lock().value()->empty());
}

}  // namespace
}  // namespace vh
