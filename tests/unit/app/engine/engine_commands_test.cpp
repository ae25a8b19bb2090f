/*
 * Tests the engine's download_file and extract_file commands through a fake app, from the call to
 * the answer. Each call goes through run_program_command, which must queue exactly one task and
 * answer nothing yet. The fixture then runs that task and reads the single reply from the
 * recording sink. The cases cover argument errors, extracting a fixture archive into a temporary
 * folder, and a failed download whose reply carries the error text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../../support/fake_app.hpp"
#include "../../support/temp_env.hpp"

namespace vh {
namespace {

class EngineCommands : public testing::Test {
 protected:
  // dir_ is bound to temp_'s path, so this checks that the temporary folder has a path before any
  // test builds file names under it.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // Hands the call over, then runs the task that the command spawned.
  test::Reply run(const char* command, Json args) {
    auto sink = std::make_shared<test::RecordingSink>();
    host::Invoke invoke = test::make_invoke(app_, sink, command, std::move(args));
    EXPECT_TRUE(test::run_program_command(invoke));
    EXPECT_TRUE(sink->envelopes().empty());  // nothing is answered before the task runs
    EXPECT_EQ(app_.runtime_.tasks.size(), 1u);
    // With no task queued, the EXPECT above has already failed; returning an empty reply keeps
    // front() off an empty queue.
    if (app_.runtime_.tasks.empty()) return {};
    // The task is taken out and the queue is emptied before the task runs, so nothing from this
    // call is left queued when the reply is read.
    auto task = std::move(app_.runtime_.tasks.front());
    app_.runtime_.tasks.clear();
    task();
    return test::single_reply(*sink);
  }

  test::FakeApp app_;
  test::TempDir temp_;
  // A reference into temp_: it must stay declared after temp_, because members are built in the
  // order they are declared.
  const std::filesystem::path& dir_ = temp_.path();
};

// The first missing or unreadable argument answers with the framework's argument-error text,
// which names the key and the command, as the immediate commands do.
TEST_F(EngineCommands, ArgumentErrorsAnswerTheFrameworksText) {
  struct Case {
    const char* command;
    Json args;
    const char* expected;
  };
  const Case cases[] = {
      {"download_file", Json{{"id", "g"}, {"path", "p"}},
       "invalid args `url` for command `download_file`: command download_file missing required "
       "key url"},
      {"download_file", Json{{"id", 7}, {"url", "u"}, {"path", "p"}},
       "invalid args `id` for command `download_file`: invalid type: integer `7`, expected a "
       "string"},
      {"extract_file", Json{{"zipPath", "z"}, {"destPath", "d"}},
       "invalid args `id` for command `extract_file`: command extract_file missing required key "
       "id"},
      {"extract_file", Json{{"id", "g"}, {"zipPath", "z"}},
       "invalid args `destPath` for command `extract_file`: command extract_file missing "
       "required key destPath"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto reply = run(c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json(c.expected));
  }
}

TEST_F(EngineCommands, ExtractionAnswersItsTextAsAJsonString) {
  // The extraction works on a copy in the temporary folder, so the fixture file is only read.
  const std::string archive = (dir_ / "game.tar.zst").string();
  std::filesystem::copy_file(std::string(VH_FIXTURES_DIR) + "/zstd-legacy/legacy-v04.tar.zst",
                             archive);
  auto reply = run("extract_file",
                   Json{{"id", "g"}, {"zipPath", archive}, {"destPath", (dir_ / "out").string()}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, Json("Extraction terminée avec succès"));
  // The archive's files are written under destPath; here that is out/game/readme.txt.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/game/readme.txt"));
}

TEST_F(EngineCommands, FailuresAnswerTheErrorText) {
  // A url with no scheme makes the task fail, and the reply carries the error text with ok false.
  auto reply = run("download_file",
                   Json{{"id", "g"}, {"url", "no scheme"}, {"path", (dir_ / "f").string()}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, Json("builder error"));
}

}  // namespace
}  // namespace vh
