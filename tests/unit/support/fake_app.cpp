#include "fake_app.hpp"

#include <gtest/gtest.h>

namespace vh::test {

void* FakeApp::managed_state(std::type_index type) {
  if (type == std::type_index(typeid(AppState))) return &app_state;
  return nullptr;
}

host::Invoke make_invoke(FakeApp& app, std::shared_ptr<RecordingSink> sink, std::string command,
                         host::InvokeBody args) {
  host::Invoke invoke;
  invoke.command = std::move(command);
  invoke.body = std::move(args);
  invoke.responder = host::Responder(std::move(sink));
  invoke.app = &app;
  return invoke;
}

Reply single_reply(const RecordingSink& sink) {
  const std::vector<std::string> envelopes = sink.envelopes();
  EXPECT_EQ(envelopes.size(), 1u);
  if (envelopes.empty()) return {};
  const auto envelope = host::Json::parse(envelopes.front());
  if (envelope.contains("ok")) return Reply{true, envelope["ok"]};
  return Reply{false, envelope.value("err", host::Json())};
}

}  // namespace vh::test
