/*
 * Checks that open_directory starts the xdg-open found on PATH with the folder as exactly one
 * argument. The fixture puts a temporary bin folder first on PATH. install_opener writes a script
 * there that records its argument count and each argument, and wait_for_record polls for that
 * record because the command can answer before the opener has run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../../support/fake_app.hpp"
#include "../../support/temp_env.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;

// A stand-in xdg-open first on PATH that writes down how many arguments it got and each one.
class OpenDirectory : public ::testing::Test {
 protected:
  // The temporary folder comes first, then the system folders, so the script can still find mv.
  OpenDirectory() : path_("PATH", (bin_.path()).string() + ":/usr/bin:/bin") {}

  void install_opener() {
    const auto script = bin_.path() / "xdg-open";
    // The script writes to a .part file and then renames it, so the record appears only once it is
    // complete and the poll never reads half of it.
    test::write_file(script,
                     "#!/bin/sh\n"
                     "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$0.part\"\n"
                     "mv \"$0.part\" \"" +
                         record().string() + "\"\n");
    // Owner read, write and execute, so the script can be run.
    fs::permissions(script, fs::perms::owner_all);
  }
  fs::path record() const { return bin_.path() / "opened.txt"; }

  std::string wait_for_record() const {
    // The wait is bounded at twenty seconds; after that the record is read anyway and the
    // comparison reports what is there.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(record()) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return test::read_file(record());
  }

  test::Reply open(const std::string& path) {
    auto sink = std::make_shared<test::RecordingSink>();
    auto invoke = test::make_invoke(app_, sink, "open_directory", Json{{"path", path}});
    EXPECT_TRUE(test::run_program_command(invoke));
    return test::single_reply(*sink);
  }

  test::TempDir bin_;
  test::ScopedEnv path_;
  test::FakeApp app_;
};

TEST_F(OpenDirectory, PassesThePathAsOneArgumentEvenWhenMissing) {
  install_opener();
  const auto answer = open("/no such/folder; rm -rf x");
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  // One argument, with its spaces and semicolon intact, shows that no shell split the path, even
  // though the folder does not exist.
  EXPECT_EQ(wait_for_record(), "1\n[/no such/folder; rm -rf x]\n");
}

TEST_F(OpenDirectory, RelativePathCannotPassForAnAddressOrAnOption) {
  install_opener();
  EXPECT_TRUE(open("https://example.com/").ok);
  // A path not starting with / is prefixed with ./, so the opener cannot read it as an address or
  // as an option.
  EXPECT_EQ(wait_for_record(), "1\n[./https://example.com/]\n");
  // Removed so the next wait sees only the second call's record.
  fs::remove(record());
  EXPECT_TRUE(open("--help").ok);
  EXPECT_EQ(wait_for_record(), "1\n[./--help]\n");
}

TEST_F(OpenDirectory, NoOpenerIsAnError) {
  // PATH now holds only the temporary folder, where no opener was installed, so the lookup fails.
  test::ScopedEnv empty_path("PATH", bin_.path().string());
  const auto answer = open("/tmp");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json("program not found"));
}

}  // namespace
}  // namespace vh
