// The Windows rules of the platform layer, on Windows' own interfaces (under wine in CI).
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/temp_env.hpp"
#include "platform/directories.hpp"
#include "platform/executable_path.hpp"
#include "platform/file_io.hpp"
#include "platform/path_text.hpp"
#include "platform/remove_tree.hpp"
#include "platform/system_error.hpp"
#include "platform/user_dirs.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;

// Gives the UTF-8 text form of a path, which is how the tree and folder functions here take their
// paths.
std::string utf8(const fs::path& path) {
  return platform::utf8_of(path);
}

bool ends_with(const std::string& text, const std::string& end) {
  // The size is checked first, so the offset given to compare cannot wrap below zero.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The system's own message (wine words some differently from Windows), without its line break,
// then the code.
TEST(WindowsRules, SystemErrorsReadAsTheSystemSaysThemWithTheirCodes) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                         ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY}) {
    // Every code's text must end with " (os error N)" and keep a non-empty, single-line message in
    // front of it.
    const std::string text = platform::system_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(ends_with(text, suffix)) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    EXPECT_FALSE(message.empty()) << code;
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
  }
  // A missing file reads the same as ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(platform::missing_file_error_text(), platform::system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsRules, AFileGivenAsAFolderIsRefusedWithCode267AndKept) {
  test::TempDir dir;
  test::write_file(dir.path() / "file.txt", "kept");
  // A file's path handed to tree removal must fail with ERROR_DIRECTORY (267) and leave the file
  // in place.
  const auto removed = platform::remove_directory_tree(utf8(dir.path() / "file.txt"));
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), platform::system_error_text(ERROR_DIRECTORY));
  EXPECT_TRUE(fs::exists(dir.path() / "file.txt"));
}

TEST(WindowsRules, ReadOnlyFilesAreRemovedWithTheirFolder) {
  test::TempDir dir;
  const fs::path game = dir.path() / "game";
  fs::create_directories(game / "data");
  test::write_file(game / "data" / "locked.pak", "x");
  // The read-only attribute blocks a plain delete, yet removing the tree must still succeed.
  ASSERT_TRUE(
      ::SetFileAttributesW((game / "data" / "locked.pak").c_str(), FILE_ATTRIBUTE_READONLY));
  const auto removed = platform::remove_directory_tree(utf8(game));
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(game));
}

TEST(WindowsRules, AFileInUseKeepsTheTreeAndSaysSoWithCode32) {
  test::TempDir dir;
  const fs::path game = dir.path() / "game";
  fs::create_directories(game);
  test::write_file(game / "running.exe", "x");
  // Opened as a running program is: shared for reading, not for deleting.
  const HANDLE in_use = ::CreateFileW((game / "running.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in_use, INVALID_HANDLE_VALUE);
  // The handle is held without FILE_SHARE_DELETE, so deleting the file meets a sharing violation,
  // code 32.
  const auto removed = platform::remove_directory_tree(utf8(game));
  ::CloseHandle(in_use);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(ends_with(removed.error(), "(os error 32)")) << removed.error();
  EXPECT_TRUE(fs::exists(game / "running.exe"));
}

TEST(WindowsRules, NamesBeyondAsciiReachTheSystemAsWritten) {
  test::TempDir dir;
  // Forward slashes are mixed with UTF-8 bytes beyond ASCII; the checks below find the same names
  // through wide-character paths.
  const std::string folder = utf8(dir.path()) + "/café/日本";
  ASSERT_TRUE(platform::make_directories(folder, 0));
  EXPECT_TRUE(fs::is_directory(dir.path() / L"caf\u00e9" / L"\u65e5\u672c"));
  {
    // The inner braces end `made` before the tree below is removed.
    const auto made = platform::create_new_file(platform::path_from_utf8(folder + "/ü.txt"), 0644);
    ASSERT_TRUE(made) << made.error();
  }
  EXPECT_TRUE(fs::exists(dir.path() / L"caf\u00e9" / L"\u65e5\u672c" / L"\u00fc.txt"));
  const auto removed = platform::remove_directory_tree(utf8(dir.path()) + "/café");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(dir.path() / L"caf\u00e9"));
}

TEST(WindowsRules, FilesWithoutOwnerWriteAreMadeReadOnly) {
  test::TempDir dir;
  // Only a missing owner-write bit (0200) gives the read-only attribute: 0644 stays writable and
  // 0444 does not.
  for (const unsigned mode : {0644u, 0444u}) {
    const fs::path path = dir.path() / ("f" + std::to_string(mode));
    ASSERT_TRUE(platform::create_new_file(path, mode));
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, mode == 0444u) << mode;
  }
}

TEST(WindowsRules, TheConfigurationFolderIsTheRoamingKnownFolder) {
  const auto folder = platform::user_config_dir();
  ASSERT_TRUE(folder);
  // The system's own variable names the same folder.
  const wchar_t* app_data = ::_wgetenv(L"APPDATA");
  ASSERT_NE(app_data, nullptr);
  // Both sides are made weakly canonical, so separators or dot segments do not count as
  // differences.
  EXPECT_EQ(fs::weakly_canonical(*folder), fs::weakly_canonical(app_data));
}

TEST(WindowsRules, TheExecutableIsFoundThroughTheModulesPath) {
  const auto path = platform::executable_path();
  ASSERT_TRUE(path) << path.error();
  // Found through the module's path, the name must be unit_tests.exe and the file must exist.
  EXPECT_EQ(path.value().filename(), fs::path(L"unit_tests.exe"));
  EXPECT_TRUE(fs::exists(path.value()));
}

}  // namespace
}  // namespace vh

#endif
