/*
 * Checks that the download and extract commands answer through a spawned task. The spawn function
 * only queues one task on the fake app's runtime, and the reply reaches the recording sink once
 * that task runs. Each test gets its own temporary directory, made with mkdtemp and removed
 * afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "../support/fake_app.hpp"
#include "lib/engine_commands.hpp"

namespace vh {
namespace {

using host::Json;

class EngineCommands : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vh-commands-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the path of the created
    // directory.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Hands the call over, then runs the task that the command spawned.
  test::Reply run(void (*spawn)(host::Invoke&), const char* command, Json args) {
    auto sink = std::make_shared<test::RecordingSink>();
    host::Invoke invoke = test::make_invoke(app_, sink, command, std::move(args));
    spawn(invoke);
    EXPECT_TRUE(sink->envelopes.empty());  // nothing is answered before the task runs
    EXPECT_EQ(app_.runtime_.tasks.size(), 1u);
    // Returning an empty reply avoids running a task that was never queued; the failed EXPECT
    // above already reports the problem.
    if (app_.runtime_.tasks.empty()) return {};
    auto task = std::move(app_.runtime_.tasks.front());
    app_.runtime_.tasks.clear();
    task();
    return test::single_reply(*sink);
  }

  test::FakeApp app_;
  std::filesystem::path dir_;
};

TEST_F(EngineCommands, ArgumentsAreReadInOrderByTheTask) {
  auto download = run(spawn_download_file, "download_file", Json{{"id", "g"}, {"path", "p"}});
  ASSERT_FALSE(download.ok);
  // Each reply names the first argument the task found missing: url for the download and id for
  // the extraction.
  EXPECT_NE(download.value.get<std::string>().find("url"), std::string::npos);

  auto extract = run(spawn_extract_file, "extract_file", Json{{"zipPath", "z"}, {"destPath", "d"}});
  ASSERT_FALSE(extract.ok);
  EXPECT_NE(extract.value.get<std::string>().find("id"), std::string::npos);
}

TEST_F(EngineCommands, ExtractionAnswersItsTextAsAJsonString) {
  const std::string archive = (dir_ / "game.tar.zst").string();
  std::filesystem::copy_file(
      std::string(VH_SHARED_FIXTURES_DIR) + "/zstd-legacy/legacy-v04.tar.zst", archive);
  auto reply = run(spawn_extract_file, "extract_file",
                   Json{{"id", "g"}, {"zipPath", archive}, {"destPath", (dir_ / "out").string()}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, Json("Extraction terminée avec succès"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/game/readme.txt"));
}

TEST_F(EngineCommands, FailuresAnswerTheErrorText) {
  auto reply = run(spawn_download_file, "download_file",
                   Json{{"id", "g"}, {"url", "no scheme"}, {"path", (dir_ / "f").string()}});
  EXPECT_FALSE(reply.ok);
  // The reply value is the error text itself, here for a URL with no scheme.
  EXPECT_EQ(reply.value, Json("builder error"));
}

}  // namespace
}  // namespace vh
