/*
 * Exercises the POSIX platform layer: launching detached programs, finding the user configuration
 * folder from the environment, finding the running executable, making temporary folders, replacing
 * files atomically and reporting read errors. The spawn tests read /proc to confirm that no child
 * is left unreaped and that no extra descriptor reaches the child. A detached child runs on its
 * own schedule, so these tests poll its results through eventually instead of checking them once.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../support/temp_env.hpp"
#include "platform/executable_path.hpp"
#include "platform/file_io.hpp"
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"
#include "platform/user_dirs.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;

// Waits, with a generous limit, for a condition that another process brings about.
template <typename Condition>
bool eventually(Condition condition) {
  // Twenty seconds bound the wait, and the condition is tested every 10 ms.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last test after the deadline, so a condition that became true during the final sleep still
  // counts.
  return condition();
}

// The child processes of this process, from every thread's list.
std::string children_of_this_process() {
  std::string all;
  // Each thread keeps its own children file under /proc/self/task, so every file is read and
  // joined; empty text means no child process is left.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST(SpawnDetached, PassesEachArgumentAsOneWordAndReapsTheChild) {
  test::TempDir dir;
  const auto out = dir.path() / "out.txt";
  // Spaces, a semicolon, command substitution, quotes and a dash-led word would all be split or
  // run if the arguments passed through a shell.
  const std::string tricky = "a b;c $(x) \"q\" -rf";
  // sh -c takes the script, then "sh" as $0, so tricky becomes $1 and the output path $2; printf
  // '%s' adds no newline, so the text read back equals tricky exactly.
  ASSERT_TRUE(platform::spawn_detached(
                  "sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", tricky, out.string()})
                  .ok());
  ASSERT_TRUE(eventually([&] { return test::read_file(out) == tricky; }));
  // An empty list shows that the detached child was reaped and not left behind as a zombie.
  EXPECT_TRUE(eventually([] { return children_of_this_process().empty(); }))
      << "children left: " << children_of_this_process();
}

TEST(SpawnDetached, ChildGetsOnlyTheStandardStreams) {
  test::TempDir dir;
  const auto out = dir.path() / "fds.txt";
  // Opened without O_CLOEXEC, so it reaches the child unless spawn_detached shuts extra
  // descriptors itself.
  const int stray = ::open(dir.path().c_str(), O_RDONLY);  // inheritable on purpose
  ASSERT_GE(stray, 0);
  ASSERT_TRUE(
      platform::spawn_detached(
          "sh", {"-c", "ls /proc/self/fd > \"$1.part\"; mv \"$1.part\" \"$1\"", "sh", out.string()})
          .ok());
  ::close(stray);
  ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
  // 0, 1, 2 and the descriptor ls itself opens on /proc/self/fd.
  std::istringstream listed(test::read_file(out));
  int count = 0;
  for (std::string fd; listed >> fd;) ++count;
  EXPECT_LE(count, 4);
}

TEST(SpawnDetached, MissingProgramIsAnError) {
  const auto status = platform::spawn_detached("vh-no-such-program-anywhere", {"x"});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "program not found");
  // A failed launch must leave no child behind either.
  EXPECT_TRUE(eventually([] { return children_of_this_process().empty(); }));
}

TEST(UserConfigDir, FollowsXdgThenHome) {
  {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(platform::user_config_dir(), fs::path("/xdg/config"));
  }
  {
    // A relative XDG_CONFIG_HOME is skipped, and HOME plus .config is used instead.
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
    test::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(platform::user_config_dir(), fs::path("/home/someone/.config"));
  }
  {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(platform::user_config_dir(), std::nullopt);
  }
}

TEST(ExecutablePath, IsThisProgram) {
  const auto path = platform::executable_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "unit_tests");
}

TEST(TempDirectory, MakesADistinctFolderEachTime) {
  test::TempDir a;
  test::TempDir b;
  EXPECT_TRUE(fs::is_directory(a.path()));
  EXPECT_NE(a.path(), b.path());
  // Every TempDir is made directly inside the platform temporary directory.
  EXPECT_EQ(a.path().parent_path(), platform::temp_directory());
}

TEST(ReplaceFileAtomically, CreatesReplacesAndKeepsTheMode) {
  test::TempDir dir;
  const auto target = dir.path() / "file.json";
  ASSERT_TRUE(platform::replace_file_atomically(target, "first").ok());
  EXPECT_EQ(test::read_file(target), "first");
  // The mode is narrowed to 0600 so the next replacement can show that it keeps the mode.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(platform::replace_file_atomically(target, "second, longer").ok());
  EXPECT_EQ(test::read_file(target), "second, longer");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Only the target is left: no temporary file remains beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceFileAtomically, InterruptedWritesAreRetried) {
  test::TempDir dir;
  const auto target = dir.path() / "file.json";
  int calls = 0;
  const platform::WriteStep flaky = [&calls](int fd, const char* data, std::size_t size) -> long {
    // Odd calls fail with EINTR, and even calls write at most 3 bytes, so "0123456789" needs four
    // short writes (3, 3, 3, 1) between four interrupted ones.
    if (++calls % 2 == 1) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, size < 3 ? size : 3);
  };
  ASSERT_TRUE(platform::replace_file_atomically(target, "0123456789", flaky).ok());
  EXPECT_EQ(test::read_file(target), "0123456789");
}

TEST(ReadWholeFile, ReportsTheSystemError) {
  const auto missing = platform::read_whole_file("/nonexistent/vh/file");
  ASSERT_FALSE(missing.ok());
  // The text is the C library's message for ENOENT, followed by its number 2.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vh
