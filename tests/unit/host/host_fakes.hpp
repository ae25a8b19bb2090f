/*
 * Stands in for the host's webview, reply sink and application in unit tests, recording what would
 * reach a page or a caller. RecordingWebview and RecordingSink append under a mutex and hand back
 * copies, so worker threads may write while the test thread reads. FakeApp has no main loop:
 * posted work runs at once on the caller's thread, and exit only records its code.
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "host/app.hpp"
#include "host/responder.hpp"
#include "host/webview.hpp"
#include "host/worker_pool.hpp"

namespace vh::host::testing {

// A webview that records what reaches the page.
class RecordingWebview : public Webview {
 public:
  // label serves as both the webview label and its window label; local sets what is_local_origin
  // reports.
  explicit RecordingWebview(std::string label = "main", bool local = true)
      : label_(std::move(label)), local_(local) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  bool is_local_origin() const override { return local_; }
  // Locked because channels, responders and the bus may deliver from worker threads while the test
  // reads.
  void deliver(std::uint32_t callback_id, std::string data_json) override {
    std::lock_guard lock(mutex_);
    delivered_.emplace_back(callback_id, std::move(data_json));
  }
  ResourceTable& resources() override { return resources_; }

  // Returns a copy, so the caller reads it without holding the lock.
  std::vector<std::pair<std::uint32_t, std::string>> delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

 private:
  std::string label_;
  bool local_;
  ResourceTable resources_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, std::string>> delivered_;
};

// Collects the envelopes a call was answered with.
class RecordingSink : public ReplySink {
 public:
  void send(std::string envelope) override {
    std::lock_guard lock(mutex_);
    envelopes_.push_back(std::move(envelope));
  }
  std::vector<std::string> envelopes() const {
    std::lock_guard lock(mutex_);
    return envelopes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> envelopes_;
};

// An application without a main loop: posted work runs at once.
class FakeApp : public App {
 public:
  const Context& context() const override { return context_; }
  EventBus& events() override { return events_; }
  TaskRuntime& runtime() override { return runtime_; }
  // The work finishes before post_to_main returns, so tests see its effects at once.
  void post_to_main(std::function<void()> work) override { work(); }
  // exit_code stays at -1 until exit is called.
  void exit(int code) override { exit_code = code; }
  // No windows exist, so every lookup gives null.
  std::shared_ptr<Window> window(const std::string&) override { return nullptr; }

  // These members are public so tests can reach the context, the bus and the runtime directly.
  Context context_;
  EventBus events_;
  WorkerPool runtime_;
  int exit_code = -1;

 protected:
  // No managed state is registered; every type lookup gives null.
  void* managed_state(std::type_index) override { return nullptr; }
};

}  // namespace vh::host::testing
