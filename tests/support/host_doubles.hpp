#pragma once
// Stand-ins for the host's application, webview and reply sink, shared by the unit and the
// integration suites: they record what reaches the page and what a call was answered with.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "host/app.hpp"
#include "host/command_table.hpp"
#include "host/event_bus.hpp"
#include "host/plugin.hpp"
#include "host/plugins/dialog/native_dialogs.hpp"
#include "host/plugins/window/native_windows.hpp"
#include "host/responder.hpp"
#include "host/webview.hpp"
#include "host/window.hpp"

namespace vh::test {

// A webview that records what reaches the page.
class RecordingWebview : public host::Webview {
 public:
  explicit RecordingWebview(std::string label = "main", bool local = true)
      : label_(std::move(label)), local_(local) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  bool is_local_origin() const override { return local_; }
  void deliver(std::uint32_t callback_id, std::string data_json) override {
    std::lock_guard lock(mutex_);
    delivered_.emplace_back(callback_id, std::move(data_json));
  }
  host::ResourceTable& resources() override { return resources_; }

  std::vector<std::pair<std::uint32_t, std::string>> delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
  }
  // What reached the callback `callback_id`, parsed, in order.
  std::vector<Json> delivered_to(std::uint32_t callback_id) const {
    std::vector<Json> out;
    for (const auto& [id, data] : delivered()) {
      if (id == callback_id) out.push_back(Json::parse(data));
    }
    return out;
  }

 private:
  std::string label_;
  bool local_;
  host::ResourceTable resources_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, std::string>> delivered_;
};

// Collects the envelopes a call was answered with; answers may come from any thread.
class RecordingSink : public host::ReplySink {
 public:
  void send(std::string envelope) override {
    std::lock_guard lock(mutex_);
    envelopes_.push_back(std::move(envelope));
    answered_.notify_all();
  }
  std::vector<std::string> envelopes() const {
    std::lock_guard lock(mutex_);
    return envelopes_;
  }
  // The first envelope, once there is one; nothing if none came within `limit`.
  std::optional<std::string> wait_for_first(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    if (!answered_.wait_for(lock, limit, [this] { return !envelopes_.empty(); })) {
      return std::nullopt;
    }
    return envelopes_.front();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  std::vector<std::string> envelopes_;
};

// Each task on a thread of its own, joined when the runtime goes.
class ThreadRuntime : public host::TaskRuntime {
 public:
  ~ThreadRuntime() override {
    for (std::thread& thread : threads_) thread.join();
  }
  void spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(task));
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// A task runtime that keeps the tasks it is given without running them.
class HeldTaskRuntime : public host::TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  std::vector<std::function<void()>> tasks;
};

// A desktop without dialogs: each is answered at once as if the user had closed it.
class NoDialogs final : public host::NativeDialogs {
 public:
  void show_message_dialog(const host::MessageDialogOptions&,
                           std::function<void(bool)> done) override {
    done(false);
  }
  void show_file_dialog(
      const host::FileDialogOptions&,
      std::function<void(std::optional<std::vector<std::string>>)> done) override {
    done(std::nullopt);
  }
};

// A window system without windows, monitors or pointer.
class NoNativeWindows final : public host::NativeWindows {
 public:
  std::optional<host::WindowSnapshot> snapshot_window(const std::string&) override { return {}; }
  std::vector<host::MonitorSnapshot> all_monitors() override { return {}; }
  std::optional<host::MonitorSnapshot> monitor_of_window(const std::string&) override { return {}; }
  std::optional<host::MonitorSnapshot> primary_monitor() override { return {}; }
  std::optional<host::MonitorSnapshot> monitor_at(int, int) override { return {}; }
  std::optional<std::pair<int, int>> cursor_position() override { return {}; }
  bool toggle_maximize(const std::string&) override { return false; }
  std::optional<host::Rect> webview_bounds(const std::string&) override { return {}; }
  bool toggle_devtools(const std::string&) override { return false; }
};

// An application without a main loop or windows: posted work runs at once, tasks go to
// `Runtime`, and no state is managed unless a derived double manages some.
template <class Runtime>
class StubApp : public host::App {
 public:
  const host::Context& context() const override { return context_; }
  host::EventBus& events() override { return events_; }
  host::TaskRuntime& runtime() override { return runtime_; }
  void post_to_main(std::function<void()> work) override { work(); }
  void exit(int code) override { exit_code = code; }
  std::shared_ptr<host::Window> window(const std::string&) override { return nullptr; }
  Result<std::shared_ptr<host::Window>> open_window(const host::WindowOptions&) override {
    return fail("a stand-in application has no windows");
  }
  host::NativeDialogs& dialogs() override { return dialogs_; }
  host::NativeWindows& native_windows() override { return native_windows_; }

  host::Context context_;
  host::EventBus events_;
  Runtime runtime_;
  int exit_code = -1;
  NoDialogs dialogs_;
  NoNativeWindows native_windows_;
};

// Runs the call as the host runs `plugin`'s command `command` once the permission check has let
// it pass; false, leaving the call untouched, when the plug-in has no such command.
inline bool run_plugin_command(host::Plugin& plugin, std::string_view command,
                               host::Invoke& invoke) {
  host::CommandSet commands;
  plugin.register_commands(commands);
  const host::Command* found = commands.find(command);
  if (found == nullptr) return false;
  host::CommandTable::run(*found, invoke);
  return true;
}

}  // namespace vh::test
