/*
 * Test helpers that build a command call against a FakeApp, run it through a freshly built table
 * of the program's commands, and read back the one reply envelope the sink recorded.
 */
#include "fake_app.hpp"

#include <gtest/gtest.h>

#include "app/commands/program_commands.hpp"
#include "host/command_table.hpp"

namespace vh::test {

host::Invoke make_invoke(FakeApp& app, std::shared_ptr<RecordingSink> sink, std::string command,
                         host::InvokeBody args) {
  host::Invoke invoke;
  invoke.command = std::move(command);
  invoke.body = std::move(args);
  // The responder sends its reply envelope into this sink.
  invoke.responder = host::Responder(std::move(sink));
  invoke.app = &app;
  return invoke;
}

bool run_program_command(host::Invoke& invoke) {
  // The commands hold the calling fake's registry, so each call gets a table of its own.
  host::CommandSet commands;
  // The table is rebuilt on every call from the calling fake's app_state.
  add_program_commands(commands, static_cast<FakeApp*>(invoke.app)->app_state);
  const host::Command* command = commands.find(invoke.command);
  // An unknown name returns false without running anything.
  if (command == nullptr) return false;
  host::CommandTable::run(*command, invoke);
  return true;
}

Reply single_reply(const RecordingSink& sink) {
  const std::vector<std::string> envelopes = sink.envelopes();
  EXPECT_EQ(envelopes.size(), 1u);
  // The EXPECT above has already failed the test, so an empty Reply is returned.
  if (envelopes.empty()) return {};
  const auto envelope = Json::parse(envelopes.front());
  // An "ok" key means success; otherwise the "err" value is used, or null Json when it is absent.
  if (envelope.contains("ok")) return Reply{true, envelope["ok"]};
  return Reply{false, envelope.value("err", Json())};
}

}  // namespace vh::test
