#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "host/app.hpp"
#include "host/invoke.hpp"
#include "host/json.hpp"
#include "host/responder.hpp"
#include "lib/app_state.hpp"

namespace vh::test {

// Keeps every envelope a responder sends.
class RecordingSink : public host::ReplySink {
 public:
  void send(std::string envelope) override { envelopes.push_back(std::move(envelope)); }
  std::vector<std::string> envelopes;
};

// One answer, parsed from its envelope.
struct Reply {
  bool ok = false;
  host::Json value;
};

// A task runtime that keeps the tasks it is given without running them.
class HeldTaskRuntime : public host::TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  std::vector<std::function<void()>> tasks;
};

// Just enough of an application for the command handler: managed AppState and a task runtime.
class FakeApp : public host::App {
 public:
  FakeApp();
  ~FakeApp() override;

  const host::Context& context() const override { return *context_; }
  host::EventBus& events() override { return *events_; }
  host::TaskRuntime& runtime() override { return runtime_; }
  void post_to_main(std::function<void()> work) override { work(); }
  void exit(int) override {}
  std::shared_ptr<host::Window> window(const std::string&) override { return nullptr; }

  AppState app_state;
  HeldTaskRuntime runtime_;

 protected:
  void* managed_state(std::type_index type) override;

 private:
  std::unique_ptr<host::Context> context_;
  std::unique_ptr<host::EventBus> events_;
};

// A call of `command` with `args` (a JSON object, or bytes), answered into `sink`.
host::Invoke make_invoke(FakeApp& app, std::shared_ptr<RecordingSink> sink, std::string command,
                         host::InvokeBody args = host::Json::object());

// The only answer the sink holds; fails the test when there is not exactly one.
Reply single_reply(const RecordingSink& sink);

}  // namespace vh::test
