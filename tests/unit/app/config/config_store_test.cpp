/*
 * Tests loading and saving the application configuration through a ConfigStoreEnvironment whose
 * hooks (config folder, executable path, raw write, clock) the fixture or a test sets. get_config
 * creates the config folder, copies a config.json found beside the executable only while none
 * exists yet, and reports read errors. save_config writes the indented form so that a failed write
 * leaves the old file whole. It first copies aside, under a timestamped name, any file it cannot
 * read as a configuration. It writes through symlinks, and it writes in place when the folder
 * refuses new files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../../support/temp_env.hpp"
#include "app/config/config_store.hpp"
#include "app/config/records_json.hpp"
#include "platform/user_dirs.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A temporary XDG_CONFIG_HOME and a folder standing in for the executable's own.
class ConfigStore : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME points into the temporary root, so platform::user_config_dir resolves under
  // root/config and folder() matches it.
  ConfigStore() : xdg_("XDG_CONFIG_HOME", (root_.path() / "config").string()) {
    fs::create_directories(exe_dir());
    env_.user_config_dir = platform::user_config_dir;
    // The executable path is never created; only its folder matters, because the legacy
    // config.json is looked for there.
    env_.executable_path = [this]() -> Result<fs::path> {
      return exe_dir() / "varnholt-installer";
    };
  }
  fs::path exe_dir() const { return root_.path() / "bin"; }
  fs::path folder() const { return root_.path() / "config" / "varnholt-installer"; }
  fs::path file() const { return folder() / "config.json"; }
  fs::path legacy() const { return exe_dir() / "config.json"; }

  // get_config with what it writes to standard output.
  Result<AppConfig> get_config_capturing(std::string& printed) {
    ::testing::internal::CaptureStdout();
    auto result = get_config(env_);
    printed = ::testing::internal::GetCapturedStdout();
    return result;
  }

  test::TempDir root_;
  test::ScopedEnv xdg_;
  ConfigStoreEnvironment env_;
};

// One game; kOneGameCompact is the compact text write_app_config gives for it, with uuid before
// path.
const AppConfig kOneGame{"/games", {{"g1", "/games/One"}}};
const std::string kOneGameCompact =
    R"({"default_install_path":"/games","installed_games":[{"uuid":"g1","path":"/games/One"}]})";

TEST_F(ConfigStore, FirstStartMakesTheFolderAndAnswersEmpty) {
  std::string printed;
  const auto config = get_config_capturing(printed);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(write_app_config(config.value()), write_app_config(AppConfig{}));
  EXPECT_TRUE(fs::is_directory(folder()));
  // The folder is created, but a read with nothing to migrate writes no file.
  EXPECT_FALSE(fs::exists(file()));
  // Nothing is printed when there is nothing to migrate.
  EXPECT_EQ(printed, "");
}

TEST_F(ConfigStore, MigratesTheLegacyFileOnce) {
  // The extra spaces, an unknown key and trailing newlines show that the legacy bytes are copied
  // as they are, not rewritten.
  const std::string legacy_bytes =
      "[ \"/games\" , [ {\"uuid\":\"g1\",\"path\":\"/games/One\",\"extra\":1} ] ]\n\n";
  write_file(legacy(), legacy_bytes);

  std::string printed;
  const auto config = get_config_capturing(printed);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(write_app_config(config.value()), kOneGameCompact);
  EXPECT_EQ(read_file(file()), legacy_bytes);
  // Success is reported on standard output, naming the new file in double quotes.
  EXPECT_EQ(printed, "Configuration migrée avec succès vers \"" + file().string() + "\"\n");

  // Changing the legacy file afterwards has no effect, because migration happens only while
  // config.json is absent.
  write_file(legacy(), "[\"/elsewhere\",[]]");
  ASSERT_TRUE(get_config_capturing(printed).ok());
  EXPECT_EQ(printed, "");
  EXPECT_EQ(read_file(file()), legacy_bytes);
  EXPECT_EQ(read_file(legacy()), "[\"/elsewhere\",[]]");  // never moved or removed
}

TEST_F(ConfigStore, LegacyFileThatIsNotAConfigurationIsStillCopied) {
  write_file(legacy(), "{not json");
  std::string printed;
  const auto config = get_config_capturing(printed);
  ASSERT_TRUE(config.ok());
  // Although config.json now holds text that is not JSON, this read answers an empty configuration
  // rather than an error.
  EXPECT_EQ(write_app_config(config.value()), write_app_config(AppConfig{}));
  EXPECT_EQ(read_file(file()), "{not json");
}

// An empty config.json counts as present, so the legacy file is ignored, and the empty file reads
// as an empty configuration.
TEST_F(ConfigStore, EmptyFileAnswersEmptyWithoutMigrating) {
  fs::create_directories(folder());
  write_file(file(), "");
  write_file(legacy(), "[\"/games\",[]]");
  std::string printed;
  const auto config = get_config_capturing(printed);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->default_install_path, "");
  EXPECT_EQ(read_file(file()), "");
  EXPECT_EQ(printed, "");
}

TEST_F(ConfigStore, FileThatIsNotUtf8IsAnError) {
  fs::create_directories(folder());
  write_file(file(), "[\"\xff\",[]]");
  const auto config = get_config(env_);
  ASSERT_FALSE(config.ok());
  // Invalid UTF-8 in an existing config.json is reported as an error, unlike the migrated text
  // above.
  EXPECT_EQ(config.error(), "stream did not contain valid UTF-8");
}

TEST_F(ConfigStore, SaveWritesTheIndentedFormAndGetReadsItBack) {
  ASSERT_TRUE(save_config(AppConfig{"/games", {}}, env_).ok());
  // The saved text is indented by two spaces and has no trailing newline.
  EXPECT_EQ(read_file(file()),
            "{\n  \"default_install_path\": \"/games\",\n  \"installed_games\": []\n}");
  ASSERT_TRUE(save_config(kOneGame, env_).ok());
  const auto config = get_config(env_);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(write_app_config(config.value()), kOneGameCompact);
}

TEST_F(ConfigStore, SaveAfterTheFolderWasDeletedMakesItAgain) {
  ASSERT_TRUE(save_config(kOneGame, env_).ok());
  // Removing the folder between saves shows that save_config creates it itself, without relying on
  // get_config.
  fs::remove_all(folder());
  ASSERT_TRUE(save_config(kOneGame, env_).ok());
  EXPECT_EQ(read_file(file()), write_app_config_pretty(kOneGame));
}

// A regular file sits where the config folder belongs: reading still answers empty, saving fails
// with the OS error text, and the file is left as it was.
TEST_F(ConfigStore, FileNamedLikeTheFolder) {
  fs::create_directories(folder().parent_path());
  write_file(folder(), "not a folder");
  const auto config = get_config(env_);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->installed_games.size(), 0u);
  const auto saved = save_config(kOneGame, env_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
  EXPECT_EQ(read_file(folder()), "not a folder");
}

TEST_F(ConfigStore, FolderNamedConfigJson) {
  // create_directories on file() makes config.json itself a folder.
  fs::create_directories(file());
  write_file(legacy(), "[\"/games\",[]]");
  std::string printed;
  const auto config = get_config_capturing(printed);
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(), "Is a directory (os error 21)");
  EXPECT_EQ(printed, "");  // the migration was not tried
  const auto saved = save_config(kOneGame, env_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(file()));
  // Only the folder named config.json remains; no temporary file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(ConfigStore, FailedWriteLeavesTheOldFileWhole) {
  ASSERT_TRUE(save_config(kOneGame, env_).ok());
  const std::string before = read_file(file());
  // The disk fills up half-way through the new text.
  env_.write_step = [](int fd, const char* data, std::size_t size) -> long {
    static thread_local bool wrote_once = false;
    if (!wrote_once) {
      wrote_once = true;
      return ::write(fd, data, size / 2);
    }
    wrote_once = false;
    errno = ENOSPC;
    return -1;
  };
  AppConfig bigger = kOneGame;
  bigger.installed_games.push_back({"g2", "/games/Two"});
  const auto saved = save_config(bigger, env_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "No space left on device (os error 28)");
  // The old text is unchanged and the folder holds only config.json, so the partial text never
  // reached the file and nothing was left behind.
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

// What a save keeps of the file it replaces: a file that is not a configuration is copied aside
// first, one that is (however odd its other keys) or that holds nothing is simply replaced.
struct KeepCase {
  const char* label;
  std::string on_disk;
  // Whether the save must first copy the file aside.
  bool kept;
  std::size_t trailing_spaces = 0;  // added when the test runs: too much to build for the table
};

class ConfigStoreKeep : public ConfigStore, public ::testing::WithParamInterface<KeepCase> {};

// A fixed clock value for env_.now, so the name of the kept copy can be known in advance.
constexpr std::chrono::sys_seconds kSaveTime =
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{8} +
    std::chrono::minutes{55};

TEST_P(ConfigStoreKeep, SaveNeverLosesWhatTheFileHeld) {
  const KeepCase& c = GetParam();
  // Trailing spaces are appended here. TooLongToJudge adds 16 MiB of them to a valid
  // configuration, and that file is still kept aside.
  const std::string on_disk = c.on_disk + std::string(c.trailing_spaces, ' ');
  fs::create_directories(folder());
  write_file(file(), on_disk);
  env_.now = [] { return std::chrono::system_clock::time_point(kSaveTime); };

  ::testing::internal::CaptureStderr();
  const auto saved = save_config(kOneGame, env_);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(read_file(file()), write_app_config_pretty(kOneGame));

  // The kept name is the file name, then .unreadable-, then the save time in UTC as
  // YYYYMMDDTHHMMSSZ, then .json.
  const fs::path kept = folder() / "config.json.unreadable-20261217T085500Z.json";
  if (c.kept) {
    EXPECT_TRUE(read_file(kept) == on_disk);  // (a long text's difference helps nobody)
    // Keeping is reported on standard error with the copy's quoted path.
    EXPECT_EQ(logged, "Configuration illisible conservée sous \"" + kept.string() + "\"\n");
  } else {
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(logged, "");
  }
  // Two entries when the file was kept (config.json and its copy), otherwise config.json alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()),
            c.kept ? 2 : 1);
}

const std::string kOneGamePretty = write_app_config_pretty(kOneGame);

// Kept: text that is not JSON, valid JSON followed by more text, a missing field, invalid UTF-8,
// and an oversized file. Replaced: an accepted configuration in array form, one whose other keys
// hold out-of-range numbers or lone surrogates, and files that are empty or only whitespace.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigStoreKeep,
    ::testing::Values(
        KeepCase{"NotJson", "{\"default_install_path\": \"/games\", \"installed_games\": [", true},
        KeepCase{"TrailingText", kOneGamePretty + "\n// my notes", true},
        KeepCase{"MissingField", R"({"installed_games":[{"uuid":"g1","path":"/p"}]})", true},
        KeepCase{"NotUtf8", "[\"/g\xff\",[]]", true},
        KeepCase{"TooLongToJudge", kOneGamePretty, true, 16 * 1024 * 1024},
        KeepCase{"AConfiguration", R"(["/old",[]])", false},
        KeepCase{"OtherKeysOutOfRange",
                 R"({"v":1e400,"s":"\ud800","default_install_path":"/g","installed_games":[]})",
                 false},
        KeepCase{"Empty", "", false}, KeepCase{"Whitespace", " \n\t\r\n", false}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.label); });

// All three saves fall in the same second, so the second and third copies get -2 and -3 before
// .json instead of overwriting the first.
TEST_F(ConfigStore, UnreadableFilesKeptInOneSecondGetNamesOfTheirOwn) {
  fs::create_directories(folder());
  env_.now = [] { return std::chrono::system_clock::time_point(kSaveTime); };
  const std::string stem = "config.json.unreadable-20261217T085500Z";
  ::testing::internal::CaptureStderr();
  for (const char* bytes : {"first {", "second {", "third {"}) {
    write_file(file(), bytes);
    ASSERT_TRUE(save_config(kOneGame, env_).ok());
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(folder() / (stem + ".json")), "first {");
  EXPECT_EQ(read_file(folder() / (stem + "-2.json")), "second {");
  EXPECT_EQ(read_file(folder() / (stem + "-3.json")), "third {");
}

// The installed games of a file whose other keys no number type can hold survive a read and the
// save after it.
TEST_F(ConfigStore, OtherKeysOutOfRangeKeepTheGames) {
  fs::create_directories(folder());
  write_file(file(), R"({"big":1e400,"text":"\udc00","default_install_path":"/games",)"
                     R"("installed_games":[{"uuid":"g1","path":"/games/One","size":-1e999}]})");
  const auto config = get_config(env_);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(write_app_config(config.value()), kOneGameCompact);
  ASSERT_TRUE(save_config(config.value(), env_).ok());
  // The save writes only the known fields, so the odd keys are gone afterwards.
  EXPECT_EQ(read_file(file()), write_app_config_pretty(kOneGame));
}

// config.json kept in a dotfiles folder and linked in: the file behind the link is replaced in
// its own folder and the link stays a link.
struct LinkedCase {
  const char* label;
  // Whether the file the link points to exists before the save.
  bool target_exists;
  // Whether config.json's link holds a path relative to the link's own folder.
  bool relative;
  // Whether the link passes through a second link in the dotfiles folder before reaching the
  // target.
  bool chained;
};

class ConfigStoreLinked : public ConfigStore, public ::testing::WithParamInterface<LinkedCase> {};

TEST_P(ConfigStoreLinked, SaveWritesThroughTheLink) {
  const LinkedCase& c = GetParam();
  const fs::path dotfiles = root_.path() / "dotfiles";
  const fs::path target = dotfiles / "varnholt.json";
  fs::create_directories(dotfiles);
  fs::create_directories(folder());
  if (c.target_exists) write_file(target, R"(["/old",[]])");
  fs::path first_hop = target;
  if (c.chained) {
    fs::create_symlink(target, dotfiles / "current.json");
    first_hop = dotfiles / "current.json";
  }
  // fs::relative from folder() gives a path that resolves from the link's own folder:
  // ../../dotfiles/ followed by the file name.
  fs::create_symlink(c.relative ? fs::relative(first_hop, folder()) : first_hop, file());

  ASSERT_TRUE(save_config(kOneGame, env_).ok());
  // The link itself is not replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(target), write_app_config_pretty(kOneGame));
  const auto config = get_config(env_);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(write_app_config(config.value()), kOneGameCompact);
  // No temporary file is left behind anywhere.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
  // The chained case adds current.json, the second link, next to the target; nothing else may be
  // there.
  EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()),
            c.chained ? 2 : 1);
}

// TargetNotYetMade starts from a dangling link; the save creates the file behind it.
INSTANTIATE_TEST_SUITE_P(Table, ConfigStoreLinked,
                         ::testing::Values(LinkedCase{"Absolute", true, false, false},
                                           LinkedCase{"Relative", true, true, false},
                                           LinkedCase{"ThroughTwoLinks", true, true, true},
                                           LinkedCase{"TargetNotYetMade", false, false, false}),
                         [](const ::testing::TestParamInfo<LinkedCase>& info) {
                           return std::string(info.param.label);
                         });

// Runs `body` on a thread of its own without the capabilities that let root pass over file
// permissions (capabilities belong to each thread), so that a folder's mode bits bind it as they
// bind any user. Answers whether they do.
template <typename Body>
bool run_bound_by_file_modes(const fs::path& read_only_folder, Body body) {
  // Stays false if either capability call fails, if the probe can be created, or if creating it
  // fails for a reason other than EACCES; in each of those cases body never runs.
  bool bound = false;
  std::thread thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // capget fills one data word for each 32 capability bits.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      // Capability n lives in word n/32 at bit n%32. Only the effective set is cleared, and only
      // for this thread.
      data[cap / 32].effective &= ~(1u << (cap % 32));
    }
    if (::syscall(SYS_capset, &header, data) != 0) return;
    const fs::path probe = read_only_folder / "probe";
    // O_EXCL makes this a real attempt to add a file. If it succeeds, the mode bits do not bind,
    // so the probe is removed and the caller skips.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return;
    }
    bound = errno == EACCES;
    if (bound) body();
  });
  // Joined before returning, so whatever body wrote to captured variables is visible to the
  // caller.
  thread.join();
  return bound;
}

// A folder that lets no new file be made while config.json itself may be written: the save
// writes the file in place.
TEST_F(ConfigStore, FolderWithoutRoomForANewFileIsWrittenInPlace) {
  // A long install path first, so the later saves first grow and then shrink the file; the final
  // check shows the shorter text leaves no tail of the longer one.
  ASSERT_TRUE(
      save_config(AppConfig{"/a-much-longer-folder-name-than-the-next-one", {}}, env_).ok());
  // Read and search only, so no entry can be added to the folder, while config.json keeps its own
  // write permission.
  fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
  Status saved_longer;
  Status saved_shorter;
  std::string after_longer;
  AppConfig longer = kOneGame;
  longer.installed_games.push_back({"g2", "/games/Two"});
  const bool bound = run_bound_by_file_modes(folder(), [&] {
    saved_longer = save_config(longer, env_);
    after_longer = read_file(file());
    saved_shorter = save_config(kOneGame, env_);
  });
  // Restored before the skip and the assertions, which could end the test and would otherwise
  // leave the folder read-only.
  fs::permissions(folder(), fs::perms::owner_all);
  if (!bound) GTEST_SKIP() << "file modes cannot be made to bind this process";
  ASSERT_TRUE(saved_longer.ok()) << saved_longer.error();
  EXPECT_EQ(after_longer, write_app_config_pretty(longer));
  ASSERT_TRUE(saved_shorter.ok()) << saved_shorter.error();
  EXPECT_EQ(read_file(file()), write_app_config_pretty(kOneGame));
  // The folder refuses new entries, so neither a temporary nor a kept file exists.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

// There the unreadable file cannot be kept aside either, so the save refuses and leaves it.
TEST_F(ConfigStore, UnreadableFileThatCannotBeKeptIsNotReplaced) {
  fs::create_directories(folder());
  write_file(file(), "{precious but broken");
  fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
  Status saved;
  const bool bound =
      run_bound_by_file_modes(folder(), [&] { saved = save_config(kOneGame, env_); });
  fs::permissions(folder(), fs::perms::owner_all);
  if (!bound) GTEST_SKIP() << "file modes cannot be made to bind this process";
  ASSERT_FALSE(saved.ok());
  // The save cannot make the kept copy, so it stops and reports the error instead of replacing the
  // only copy of the text.
  EXPECT_EQ(saved.error(), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(file()), "{precious but broken");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST(QuotedPath, EscapesLikeAStringLiteral) {
  EXPECT_EQ(quoted_path("/home/a b/c"), "\"/home/a b/c\"");
  EXPECT_EQ(quoted_path("C:\\Users\\\"x\"\n\t\x01"), "\"C:\\\\Users\\\\\\\"x\\\"\\n\\t\\u0001\"");
}

}  // namespace
}  // namespace vh
