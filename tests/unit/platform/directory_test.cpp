/*
 * Tests platform::Directory, a handle to an open folder through which members are opened, made,
 * inspected, linked and removed by name without following a link that stands at the name. The
 * fixture builds "inside" with a folder, a file and three links that all lead into "outside", then
 * opens inside without following links. Each test works through folder_ and checks that nothing in
 * outside changed. Failures come back as the system's text with the errno number.
 */
#include "platform/directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../support/temp_env.hpp"
#include "platform/file_status.hpp"
#include "platform/unique_fd.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;
using platform::Directory;
using platform::FileType;
using platform::Links;

// The temporary stream closes at the end of the statement, so the file is complete before the next
// step reads or links it.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as raw bytes, so contents compare exactly.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder to work in ("inside") beside one that must never be touched through it ("outside"),
// with one of each kind of member, the links all leading outside.
class DirectoryTest : public ::testing::Test {
 protected:
  // The members are made before the handle is opened, so every test starts with the same set.
  void SetUp() override {
#ifdef _WIN32
    // Every case here stands on symbolic links, which wine does not show as Windows does.
    GTEST_SKIP() << "link safety is tested on Linux";
#endif
    fs::create_directories(inside());
    fs::create_directories(outside() / "folder");
    write_text(outside() / "file", "outside");
    fs::create_directory(inside() / "folder");
    write_text(inside() / "file", "inside");
    fs::create_directory_symlink(outside() / "folder", inside() / "link_to_folder");
    fs::create_symlink(outside() / "file", inside() / "link_to_file");
    // The link points at a name that does not exist in outside, which lets tests check that
    // nothing is ever created through it.
    fs::create_symlink(outside() / "missing", inside() / "dangling_link");
    // inside is a real folder; not following links matters only when the last part of a path is a
    // link.
    auto opened = Directory::open(inside().string(), Links::DoNotFollow);
    ASSERT_TRUE(opened) << opened.error();
    folder_ = std::move(opened).value();
  }

  fs::path inside() const {
    return dir_.path() / "inside";
  }
  fs::path outside() const {
    return dir_.path() / "outside";
  }

  // Members are destroyed in reverse order, so folder_ closes its handle before dir_ removes the
  // tree.
  test::TempDir dir_;
  Directory folder_;
};

TEST_F(DirectoryTest, OpensOnlyRealFoldersAsMembers) {
  struct Case {
    const char* name;
    const char* error;  // empty when the folder opens
  };
  // Only a real folder opens. A link to a folder fails with ENOTDIR just like a file, so the
  // handle never reaches outside, and a missing name gives ENOENT.
  for (const Case& c : {Case{"folder", ""}, Case{"file", "Not a directory (os error 20)"},
                        Case{"link_to_folder", "Not a directory (os error 20)"},
                        Case{"link_to_file", "Not a directory (os error 20)"},
                        Case{"dangling_link", "Not a directory (os error 20)"},
                        Case{"missing", "No such file or directory (os error 2)"}}) {
    const auto opened = folder_.open_child_folder(c.name);
    // An empty string stands for success, so one comparison covers both outcomes.
    EXPECT_EQ(opened ? "" : opened.error(), c.error) << c.name;
  }
}

TEST_F(DirectoryTest, OpeningByPathFollowsALastLinkOnlyWhenAsked) {
  const std::string link = (inside() / "link_to_folder").string();
  // Asked to follow, the same path opens the link's target folder.
  EXPECT_TRUE(Directory::open(link, Links::Follow));
  const auto refused = Directory::open(link, Links::DoNotFollow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
}

TEST_F(DirectoryTest, MakesAFolderOnlyWhereTheNameIsFree) {
  // Each existing kind, including a dangling link, gives success with false, meaning the name was
  // taken and nothing was made.
  for (const char* name : {"folder", "file", "link_to_folder", "link_to_file", "dangling_link"}) {
    const auto made = folder_.make_child_folder(name, 0700);
    ASSERT_TRUE(made) << name << ": " << made.error();
    EXPECT_FALSE(made.value()) << name;
  }
  // The dangling link's target name must still be absent, showing the link was not followed.
  EXPECT_FALSE(fs::exists(outside() / "missing")) << "created through a dangling link";
  const auto made = folder_.make_child_folder("new", 0700);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made.value());
  EXPECT_TRUE(fs::is_directory(inside() / "new"));
  // A name containing a slash, under a missing folder, fails with ENOENT instead of being made.
  EXPECT_EQ(folder_.make_child_folder("missing/below", 0700).error(),
            "No such file or directory (os error 2)");
}

TEST_F(DirectoryTest, CreatesAFileOnlyWhereTheNameIsFree) {
  // As with folders, a taken name gives success with an empty value instead of opening what is
  // there.
  for (const char* name : {"folder", "file", "link_to_folder", "link_to_file", "dangling_link"}) {
    const auto created = folder_.create_file_in(name, 0600);
    ASSERT_TRUE(created) << name << ": " << created.error();
    EXPECT_FALSE(created.value()) << name;
  }
  // Neither the inside file nor the link's target was truncated.
  EXPECT_EQ(read_text(inside() / "file"), "inside");
  EXPECT_EQ(read_text(outside() / "file"), "outside");
  EXPECT_FALSE(fs::exists(outside() / "missing")) << "created through a dangling link";

  const auto created = folder_.create_file_in("new", 0640);
  ASSERT_TRUE(created);
  ASSERT_TRUE(created.value());
  const auto status = platform::file_status(inside() / "new", Links::DoNotFollow);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->type, FileType::Regular);
  // The process mask may clear further bits, so only bits beyond 0640 are ruled out.
  EXPECT_EQ(status->mode & 0777 & ~0640u, 0u);
}

TEST_F(DirectoryTest, TellsWhatAMemberIsWithoutFollowingLinks) {
  struct Case {
    const char* name;
    FileType type;
  };
  for (const Case& c :
       {Case{"folder", FileType::Directory}, Case{"file", FileType::Regular},
        Case{"link_to_folder", FileType::Symlink}, Case{"link_to_file", FileType::Symlink},
        Case{"dangling_link", FileType::Symlink}}) {
    // The value is optional: empty means the name is absent, which is not an error.
    const auto status = folder_.status_of_child(c.name);
    ASSERT_TRUE(status) << c.name << ": " << status.error();
    ASSERT_TRUE(status.value()) << c.name;
    EXPECT_EQ(status.value()->type, c.type) << c.name;
    // identity_at does not follow links, so each link is identified as itself, not as its target.
    EXPECT_EQ(status.value()->identity, platform::identity_at(inside() / c.name)) << c.name;
  }
  const auto missing = folder_.status_of_child("missing");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing.value());
  // A path through a file fails with ENOTDIR rather than reading as missing.
  EXPECT_EQ(folder_.status_of_child("file/below").error(), "Not a directory (os error 20)");
}

TEST_F(DirectoryTest, RemovesTheLinkItselfAndNeverAFolder) {
  // A missing name also succeeds. Links are removed themselves, which symlink_status confirms,
  // since it also sees dangling links.
  for (const char* name : {"file", "link_to_folder", "link_to_file", "dangling_link", "missing"}) {
    const auto removed = folder_.remove_child_if_present(name);
    EXPECT_TRUE(removed) << name << ": " << removed.error();
    EXPECT_FALSE(fs::exists(fs::symlink_status(inside() / name))) << name;
  }
  EXPECT_EQ(read_text(outside() / "file"), "outside");
  EXPECT_TRUE(fs::is_directory(outside() / "folder"));
  // A folder is refused with EISDIR and stays in place.
  EXPECT_EQ(folder_.remove_child_if_present("folder").error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(inside() / "folder"));
}

TEST_F(DirectoryTest, HardLinksALinkItselfNeverTheFileItLeadsTo) {
  // other is inside/folder, and make_hard_link takes the source handle, the source name and the
  // new name.
  auto other = folder_.open_child_folder("folder");
  ASSERT_TRUE(other);
  // The new name shares the link itself, so joined is a link with the link's identity, not the
  // outside file's.
  ASSERT_TRUE(other->make_hard_link(folder_, "link_to_file", "joined"));
  const auto joined = other->status_of_child("joined");
  ASSERT_TRUE(joined && joined.value());
  EXPECT_EQ(joined.value()->type, FileType::Symlink);
  EXPECT_EQ(joined.value()->identity, platform::identity_at(inside() / "link_to_file"));
  EXPECT_NE(joined.value()->identity, platform::identity_at(outside() / "file"));

  ASSERT_TRUE(other->make_hard_link(folder_, "file", "same"));
  EXPECT_EQ(platform::identity_at(inside() / "folder" / "same"),
            platform::identity_at(inside() / "file"));
  // A taken new name fails with EEXIST instead of being replaced.
  EXPECT_EQ(other->make_hard_link(folder_, "file", "same").error(), "File exists (os error 17)");
  EXPECT_EQ(other->make_hard_link(folder_, "missing", "none").error(),
            "No such file or directory (os error 2)");
}

TEST_F(DirectoryTest, MakesLinksAsGivenAndSetsModesAndTimesThroughHandles) {
  // The link text is stored exactly as given, never resolved or checked.
  ASSERT_TRUE(folder_.make_link_in("made", "../anywhere/at all"));
  EXPECT_EQ(fs::read_symlink(inside() / "made"), "../anywhere/at all");
  EXPECT_EQ(folder_.make_link_in("made", "x").error(), "File exists (os error 17)");

  auto child = folder_.open_child_folder("folder");
  ASSERT_TRUE(child);
  // The mode is applied through the folder's handle and reads back exactly as 0750.
  ASSERT_TRUE(child->set_permissions(0750));
  EXPECT_EQ(fs::status(inside() / "folder").permissions(), static_cast<fs::perms>(0750));

  auto file = folder_.create_file_in("timed", 0600);
  ASSERT_TRUE(file && file.value());
  // Times are given as seconds and nanoseconds: 1234567890 s plus 250000000 ns reads back as
  // 1234567890250 ms, for both modified and accessed times.
  ASSERT_TRUE(platform::set_file_times(file->get(), 1234567890, 250000000));
  const auto status = platform::file_status(inside() / "timed", Links::DoNotFollow);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->modified_ms, 1234567890250);
  EXPECT_EQ(status->accessed_ms, 1234567890250);
}

TEST_F(DirectoryTest, ResolvesRealPathsThroughLinks) {
  // Comparing with a canonical path means any link in the temporary root's own path resolves on
  // both sides.
  const auto real_outside = fs::canonical(outside());
  EXPECT_EQ(platform::resolve_real_path((inside() / "link_to_file").string()).value(),
            (real_outside / "file").string());
  // link_to_folder is followed before "..", so the path lands in outside, not inside.
  EXPECT_EQ(
      platform::resolve_real_path((inside() / "link_to_folder" / ".." / "file").string()).value(),
      (real_outside / "file").string());
  // A dangling link cannot resolve and fails with ENOENT.
  EXPECT_EQ(platform::resolve_real_path((inside() / "dangling_link").string()).error(),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vh
