/*
 * Tests the platform file helpers. They cover descriptor ownership in UniqueFd, full and
 * positioned writes, and creation that refuses to write through whatever already stands at a name.
 * They also cover replacing a file, status lookup with and without following links, folder
 * creation, reading, and running work on a named thread. Failures are compared with
 * platform::system_error_text for the expected errno, so each test checks the exact system reason.
 * File tests each work in their own TempDir.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "../support/temp_env.hpp"
#include "platform/directories.hpp"
#include "platform/file_io.hpp"
#include "platform/file_status.hpp"
#include "platform/system_error.hpp"
#include "platform/thread.hpp"
#include "platform/unique_fd.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;

// More than one write's worth (128 KiB), and not a multiple of it.
std::string large_text() {
  std::string text;
  // The text grows until it is at least 300 × 1024 + 7 bytes. The comma-separated counters make
  // any misplaced or repeated chunk change the content.
  for (int i = 0; text.size() < 300 * 1024 + 7; ++i) text += std::to_string(i) + ',';
  return text;
}

TEST(UniqueFd, ClosesOnceAndHandsOver) {
  // A pipe gives a real descriptor without touching the file system, and the write end is closed
  // at once.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  platform::UniqueFd first(fds[0]);
  platform::UniqueFd second(std::move(first));
  // The moved-from owner is left empty.
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), fds[0]);
  // release hands the descriptor back unclosed and leaves the owner empty.
  const int raw = second.release();
  EXPECT_FALSE(second);
  EXPECT_NE(::fcntl(raw, F_GETFD), -1);  // still open
  platform::UniqueFd owner(raw);
  EXPECT_EQ(owner.close(), 0);
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed by close(), and not again by the destructor
}

TEST(WriteAll, WritesEverythingAcrossManyWrites) {
  test::TempDir dir;
  const std::string text = large_text();
  auto file = platform::create_new_file(dir.path() / "out", 0600);
  ASSERT_TRUE(file.ok()) << file.error();
  // A second write continues where the first ended.
  ASSERT_TRUE(platform::write_all(file->get(), text).ok());
  ASSERT_TRUE(platform::write_all(file->get(), "tail").ok());
  // The close is checked on its own, so a failure reported at close would show here.
  ASSERT_EQ(file->close(), 0);
  EXPECT_EQ(test::read_file(dir.path() / "out"), text + "tail");
}

TEST(WriteAll, AtAnOffsetLeavesAHoleAndTheRestAlone) {
  test::TempDir dir;
  const std::string text = large_text();
  auto file = platform::create_new_file(dir.path() / "out", 0600);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(platform::write_all_at(file->get(), text, 1000).ok());
  // Writing "HEAD" at 0 after the text at 1000 leaves bytes 4 to 999 as a hole that reads as
  // zeros.
  ASSERT_TRUE(platform::write_all_at(file->get(), "HEAD", 0).ok());
  // A hole at the end, as a sparse entry may leave.
  ASSERT_TRUE(platform::resize_file(file->get(), 1000 + text.size() + 10).ok());
  ASSERT_EQ(file->close(), 0);
  std::string written = test::read_file(dir.path() / "out");
  ASSERT_EQ(written.size(), 1000 + text.size() + 10);
  EXPECT_EQ(written.substr(1000 + text.size()), std::string(10, '\0'));
  // Dropping the zero tail lets the rest compare in three pieces: HEAD, 996 zeros, then the text.
  written.resize(1000 + text.size());
  EXPECT_EQ(written.substr(0, 4), "HEAD");
  EXPECT_EQ(written.substr(4, 996), std::string(996, '\0'));
  EXPECT_EQ(written.substr(1000), text);
}

TEST(WriteAll, ReportsTheSystemError) {
  // /dev/full opens for writing, but every write to it fails with ENOSPC, which gives a real write
  // error without filling a disk.
  platform::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  const Status status = platform::write_all(full.get(), "x");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), platform::system_error_text(ENOSPC));
  // -1 is never a valid descriptor, so the positioned write fails with EBADF.
  const Status at = platform::write_all_at(-1, "x", 0);
  ASSERT_FALSE(at.ok());
  EXPECT_EQ(at.error(), platform::system_error_text(EBADF));
}

TEST(CreateFile, NeverWritesThroughWhatStandsAtTheName) {
  test::TempDir dir;
  const fs::path target = dir.path() / "target";
  const fs::path link = dir.path() / "link";
  test::write_file(target, "kept");
  fs::create_symlink(target, link);
  const fs::path dangling = dir.path() / "dangling";
  fs::create_symlink(dir.path() / "nowhere", dangling);

  // A file, a link to it and a dangling link all count as taken and fail with EEXIST.
  for (const fs::path& taken : {target, link, dangling}) {
    auto created = platform::create_new_file(taken, 0600);
    ASSERT_FALSE(created.ok()) << taken;
    EXPECT_EQ(created.error(), platform::system_error_text(EEXIST));
  }
  // The dangling link's target was not created.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

  // A link at the name is not followed: truncating fails with ELOOP, and the target keeps its
  // content.
  auto truncated = platform::create_or_truncate_file(link, 0600);
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error(), platform::system_error_text(ELOOP));
  EXPECT_EQ(test::read_file(target), "kept");

  // A plain file at the name is emptied.
  auto emptied = platform::create_or_truncate_file(target, 0600);
  ASSERT_TRUE(emptied.ok());
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(CreateFile, NewFilesTakeTheGivenPermissions) {
  test::TempDir dir;
  auto file = platform::create_new_file(dir.path() / "program", 0700);
  ASSERT_TRUE(file.ok());
  const auto status = platform::file_status(dir.path() / "program", platform::Links::Follow);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->mode & 0077, 0u);  // nothing for others, whatever the mask
  EXPECT_TRUE(status->owner_can_write);
  // Dropping to 0400 removes the owner's write permission, which the next status shows.
  ASSERT_TRUE(platform::set_permissions(dir.path() / "program", 0400).ok());
  EXPECT_FALSE(
      platform::file_status(dir.path() / "program", platform::Links::Follow)->owner_can_write);
}

TEST(ReplaceWithNewFile, GivesANewFileAndLeavesTheOldOneToItsWriter) {
  test::TempDir dir;
  const fs::path path = dir.path() / "download";
  // Each call puts a new, empty file at the name and returns a descriptor to it.
  auto first = platform::replace_with_new_file(path);
  ASSERT_TRUE(first.ok());
  const auto first_identity = platform::identity_of(first->get());
  ASSERT_TRUE(first_identity.has_value());
  EXPECT_EQ(platform::identity_at(path), first_identity);

  auto second = platform::replace_with_new_file(path);
  ASSERT_TRUE(second.ok());
  // The second call gives a different file, and the name now leads to it.
  EXPECT_NE(platform::identity_of(second->get()), first_identity);
  EXPECT_EQ(platform::identity_at(path), platform::identity_of(second->get()));
  // The first writer still writes to its own file, which no longer has the name.
  ASSERT_TRUE(platform::write_all(first->get(), "old").ok());
  // "old" went to the first file, which no longer has the name, so the named file stays empty.
  EXPECT_EQ(fs::file_size(path), 0u);

  // A link at the name is replaced itself; its target is untouched.
  const fs::path target = dir.path() / "elsewhere";
  test::write_file(target, "kept");
  fs::remove(path);
  fs::create_symlink(target, path);
  ASSERT_TRUE(platform::replace_with_new_file(path).ok());
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(test::read_file(target), "kept");
}

TEST(FileStatus, TellsKindsWithAndWithoutFollowingLinks) {
  test::TempDir dir;
  test::write_file(dir.path() / "file", "12345");
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink(dir.path() / "file", dir.path() / "link");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  using platform::FileType;
  using platform::Links;
  struct Case {
    const char* name;
    Links links;
    std::optional<FileType> type;  // nullopt: fails
  };
  // A dangling link read with Follow fails with ENOENT, just like an absent name.
  const Case cases[] = {
      {"file", Links::Follow, FileType::Regular},
      {"file", Links::DoNotFollow, FileType::Regular},
      {"folder", Links::Follow, FileType::Directory},
      {"link", Links::Follow, FileType::Regular},
      {"link", Links::DoNotFollow, FileType::Symlink},
      {"dangling", Links::DoNotFollow, FileType::Symlink},
      {"dangling", Links::Follow, std::nullopt},
      {"absent", Links::DoNotFollow, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto status = platform::file_status(dir.path() / c.name, c.links);
    ASSERT_EQ(status.ok(), c.type.has_value()) << c.name;
    if (status) {
      EXPECT_EQ(status->type, *c.type) << c.name;
    } else {
      EXPECT_EQ(status.error(), platform::system_error_text(ENOENT)) << c.name;
    }
  }
  const auto file = platform::file_status(dir.path() / "link", Links::Follow);
  EXPECT_EQ(file->size, 5u);
  // Followed to the target, the file has one name and its five bytes.
  EXPECT_EQ(file->link_count, 1u);
  EXPECT_GT(file->modified_ms, 1'000'000'000'000);  // in milliseconds, after 2001
}

TEST(Directories, MakesEveryMissingParent) {
  test::TempDir dir;
  const std::string deep = (dir.path() / "a" / "b" / "c").string();
  // The second argument is the mask; 0077 still leaves the owner able to make every level.
  ASSERT_TRUE(platform::make_directories(deep, 0077).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  // A mask that takes the owner's bits does not lock the owner out of the new folders.
  ASSERT_TRUE(platform::make_directories((dir.path() / "d" / "e").string(), 0700).ok());
  EXPECT_EQ(fs::status(dir.path() / "d").permissions() & fs::perms::owner_all,
            fs::perms::owner_all);
  // An existing folder is not an error.
  EXPECT_TRUE(platform::make_directories(deep, 0022).ok());  // already there
  test::write_file(dir.path() / "file", "x");
  // A file in the way fails with EEXIST.
  const Status blocked = platform::make_directories((dir.path() / "file").string(), 0022);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), platform::system_error_text(EEXIST));
}

TEST(Directories, CreateDirectoryTellsMadeFromAlreadyThere) {
  test::TempDir dir;
  // true means the folder was made, and false means something already stood at the name, even a
  // file.
  EXPECT_EQ(platform::create_directory(dir.path() / "new", 0700).value(), true);
  EXPECT_EQ(platform::create_directory(dir.path() / "new", 0700).value(), false);
  test::write_file(dir.path() / "file", "x");
  EXPECT_EQ(platform::create_directory(dir.path() / "file", 0700).value(), false);
  // Missing parents are not made, so this fails with ENOENT.
  const auto missing_parent = platform::create_directory(dir.path() / "no" / "such", 0700);
  ASSERT_FALSE(missing_parent.ok());
  EXPECT_EQ(missing_parent.error(), platform::system_error_text(ENOENT));
}

TEST(ReadSome, ReadsThenAnswersZeroAtTheEnd) {
  test::TempDir dir;
  test::write_file(dir.path() / "file", "abc");
  auto file = platform::open_for_reading(dir.path() / "file");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(platform::file_size(file->get()).value(), 3u);
  char buffer[8];
  // read_some returns how many bytes it read, up to the buffer size, and 0 once the end is
  // reached.
  EXPECT_EQ(platform::read_some(file->get(), buffer, sizeof buffer).value(), 3u);
  EXPECT_EQ(platform::read_some(file->get(), buffer, sizeof buffer).value(), 0u);
  EXPECT_FALSE(platform::resize_file(file->get(), 0).ok());  // opened for reading only
  EXPECT_FALSE(platform::open_for_reading(dir.path() / "absent").ok());
}

TEST(RunOnNewThread, RunsNamedOnAnotherThreadAndWaits) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  // Thread names on Linux hold at most 16 bytes including the terminator, and "vh-test-thread" has
  // 14 characters.
  char name[16] = {};
  // The thread gets a 1 MiB stack, and the call returns only after the function has finished,
  // which lets it write into the caller's locals.
  const Status ran = platform::run_on_new_thread("vh-test-thread", 1024 * 1024, [&] {
    ran_on = std::this_thread::get_id();
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  ASSERT_TRUE(ran.ok());
  EXPECT_NE(ran_on, caller);
  EXPECT_NE(ran_on, std::thread::id());  // done before the call returned
  EXPECT_STREQ(name, "vh-test-thread");
}

}  // namespace
}  // namespace vh
