/*
 * Exercises the update install path. It classifies downloaded bytes by their leading bytes,
 * derives the temporary-folder and installer names, unpacks zip archives into a folder, and runs
 * install_update itself. Zip archives are built on the fly by a Python helper inside a scratch
 * folder. install_update receives a RecordingEnvironment whose callbacks create the folder, record
 * the program to start and note the exit request without touching the system. The tests can then
 * check what would be launched, that the process would end afterwards, and that refused payloads
 * leave no folder behind.
 */
#include "update/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "update/binary_kind.hpp"
#include "update/zip_unpack.hpp"
#include "updater_test_support.hpp"

namespace vh::update {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::read_text;
using test::run;
using test::shell_quote;

// Copies each char of the text into one byte. Embedded NUL bytes survive only if the caller passes
// an explicit length.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(BinaryKind, FirstBytesDecide) {
  // The cases also show that input one byte short of a full signature, a lone '#' and empty input
  // all fall back to Unknown.
  const std::pair<std::string, BinaryKind> cases[] = {
      {std::string("PK\x03\x04rest", 8), BinaryKind::Zip},
      {std::string("PK\x05\x06", 4), BinaryKind::Zip},
      {std::string("PK\x07\x08", 4), BinaryKind::Zip},
      {std::string("PK\x01\x02", 4), BinaryKind::Unknown},
      {"MZ\x90", BinaryKind::WindowsExecutable},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", BinaryKind::WindowsInstallerPackage},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A", BinaryKind::Unknown},
      {"\x7F"
       "ELF\x02",
       BinaryKind::Elf},
      {"#!/bin/sh\n", BinaryKind::Script},
      {"#", BinaryKind::Unknown},
      {"", BinaryKind::Unknown},
  };
  for (const auto& [bytes, kind] : cases) {
    // Streaming the bytes into the failure message identifies the case that failed.
    EXPECT_EQ(classify_binary(bytes_of(bytes)), kind) << bytes;
  }
}

TEST(Install, NamesFollowPackageAndVersion) {
  // The prefix ends in a hyphen; the recording environment below appends its suffix directly after
  // it.
  EXPECT_EQ(temp_folder_prefix("Varnholt Installer", "1.2.0"), "Varnholt Installer-1.2.0-updater-");
  EXPECT_EQ(installer_file_name("Varnholt Installer", "1.2.0"),
            "Varnholt Installer-1.2.0-installer.exe");
  // From this list only b.msi is picked: setup.EXE is passed over and a.exe comes after b.msi.
  EXPECT_EQ(pick_installer({"readme.txt", "setup.EXE", "b.msi", "a.exe"}), fs::path("b.msi"));
  // When no name qualifies the result is an empty path, not an error.
  EXPECT_EQ(pick_installer({"readme.txt", "setup.exe.txt", "exe"}), fs::path());
}

// The helper writes its archive into dir and then removes it, so dir must exist for the whole
// call.
std::vector<std::uint8_t> make_zip(const test::ScratchDir& dir, const std::string& entries_json) {
  return bytes_of(test::make_zip_bytes(dir.path(), entries_json));
}

TEST(ZipUnpack, FilesAndFoldersInsideTheFolderOnly) {
  test::ScratchDir dir;
  const fs::path out = dir / "out";
  fs::create_directory(out);
  // Only setup.exe and b.msi are returned, in archive order. The folder entry, the file inside
  // docs and the link entry are not listed, although docs/read.txt is still written to disk.
  auto names = unpack_zip(make_zip(dir, R"([["docs/","","dir"],["docs/read.txt","lisez","file"],
      ["setup.exe","#!/bin/sh\n","file"],["link.exe","/etc/passwd","link"],["b.msi","msi","file"]])"),
                          out);
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(names.value(), (std::vector<fs::path>{"setup.exe", "b.msi"}));
  EXPECT_EQ(read_text(out / "docs/read.txt"), "lisez");
  // The link entry is not created at all, not even as a dangling link. symlink_status checks the
  // link itself without following it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "link.exe")));
}

TEST(ZipUnpack, EscapingPathsAreRefused) {
  // Covers a leading parent step, a climb past the root after a subfolder, and an absolute path.
  // Each case gets a fresh folder, so a file left by one case cannot satisfy the next.
  for (const char* name : {"../evil.exe", "a/../../evil.exe", "/tmp/evil.exe"}) {
    test::ScratchDir dir;
    const fs::path out = dir / "out";
    fs::create_directory(out);
    auto names = unpack_zip(make_zip(dir, std::string(R"([[")") + name + R"(","x","file"]])"), out);
    ASSERT_FALSE(names.ok()) << name;
    EXPECT_NE(names.error().find("unsafe path"), std::string::npos) << names.error();
    EXPECT_FALSE(fs::exists(dir / "evil.exe"));
  }
}

// Records what the installer would start, in place of the system.
struct RecordingEnvironment {
  // dir is captured by reference, so the recorder must not outlive the ScratchDir it was built
  // from.
  explicit RecordingEnvironment(const test::ScratchDir& dir) {
    environment.make_temp_dir = [this, &dir](const std::string& prefix) -> Result<fs::path> {
      // The fixed suffix makes the folder path predictable. The path is kept in folder so tests
      // can later check whether it still exists.
      folder = dir / (prefix + "abcdef");
      fs::create_directory(folder);
      return folder;
    };
    environment.launch = [this](const std::string& program, const std::vector<std::string>& args) {
      launched = program;
      launch_args = args;
      return Status(fail("start failed"));  // a failed start must not stop the exit
    };
    // Records the exit request instead of ending the test process.
    environment.exit_process = [this] { exited = true; };
  }
  InstallEnvironment environment;
  fs::path folder;
  std::string launched;
  std::vector<std::string> launch_args;
  bool exited = false;
};

TEST(Install, ScriptIsWrittenRunnableStartedAndTheProcessEnds) {
  test::ScratchDir dir;
  RecordingEnvironment recorder(dir);
  const std::string script = "#!/bin/sh\nexit 0\n";
  // Script bytes are installed under the installer file name even though that name ends in .exe.
  ASSERT_TRUE(
      install_update(bytes_of(script), "Varnholt Installer", "1.2.0", recorder.environment).ok());
  const fs::path expected =
      dir / "Varnholt Installer-1.2.0-updater-abcdef" / "Varnholt Installer-1.2.0-installer.exe";
  EXPECT_EQ(recorder.launched, expected.string());
  // The launch arguments are fixed and do not depend on the package name or version.
  EXPECT_EQ(recorder.launch_args, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
  EXPECT_TRUE(recorder.exited);
  EXPECT_EQ(read_text(expected), script);
  struct stat info {};
  ASSERT_EQ(::stat(expected.c_str(), &info), 0);
  // After masking to the permission bits, the mode must be exactly owner read, write and execute.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Install, ZipStartsTheFirstInstallerInArchiveOrder) {
  test::ScratchDir dir;
  RecordingEnvironment recorder(dir);
  auto zip = make_zip(dir, R"([["notes.txt","x","file"],["setup.exe","#!/bin/sh\n","file"],
      ["other.msi","msi","file"]])");
  ASSERT_TRUE(install_update(zip, "Varnholt Installer", "1.2.0", recorder.environment).ok());
  // The launched file sits inside the folder the environment made. setup.exe is chosen because it
  // comes before other.msi in the archive.
  EXPECT_EQ(recorder.launched, (recorder.folder / "setup.exe").string());
  EXPECT_TRUE(recorder.exited);
}

TEST(Install, RefusalsLeaveTheProcessRunning) {
  test::ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // A Windows executable is refused with the same text as unknown bytes. An .exe inside a
  // subfolder does not count as an installer. When a.msi comes first, it is chosen and fails the
  // format check; b.exe is not tried.
  const Case cases[] = {
      {"Unknown", bytes_of("plain text"), "invalid updater binary format"},
      {"WindowsExecutableHere", bytes_of("MZ\x90\x00"), "invalid updater binary format"},
      {"ZipWithoutInstaller",
       make_zip(dir, R"([["readme.txt","x","file"],["sub/a.exe","#!","file"]])"),
       "binary for the current target not found in the archive"},
      {"ZipWithMsiFirst",
       make_zip(dir, R"([["a.msi","msi","file"],["b.exe","#!/bin/sh\n","file"]])"),
       "invalid updater binary format"},
  };
  for (const Case& c : cases) {
    RecordingEnvironment recorder(dir);
    // The case name is passed as the version, so each case makes a differently named folder inside
    // the shared dir.
    auto installed = install_update(c.bytes, "Varnholt Installer", c.name, recorder.environment);
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_EQ(installed.error(), c.error) << c.name;
    // A refusal must happen before any launch or exit request.
    EXPECT_TRUE(recorder.launched.empty()) << c.name;
    EXPECT_FALSE(recorder.exited) << c.name;
    EXPECT_FALSE(fs::exists(recorder.folder)) << c.name;  // nothing unpacked stays behind
  }
}

}  // namespace
}  // namespace vh::update
