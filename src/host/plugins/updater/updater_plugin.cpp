/*
 * Exposes the updater to pages as four commands. check looks for an update and stores it in the
 * calling webview's resource table. download and download_and_install fetch the update's bytes and
 * report progress over a channel. install verifies and installs bytes kept by an earlier download.
 * Each command checks its arguments on the main thread, then run_task runs the network or disk
 * work on a runtime worker and answers the call when it finishes. Resource ids link the calls:
 * check returns an Update id, download returns a bytes id, and install takes both. initialize must
 * run first, since it sets the app pointer and the configuration.
 */
#include "host/plugins/updater/updater_plugin.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <typeindex>
#include <vector>

#include "host/app.hpp"
#include "host/channel.hpp"
#include "host/fatal.hpp"
#include "host/plugins/updater/endpoint.hpp"
#include "host/plugins/updater/install.hpp"
#include "host/plugins/updater/minisign.hpp"
#include "host/plugins/updater/update_check.hpp"
#include "host/plugins/updater/update_download.hpp"
#include "host/plugins/updater/updater_config.hpp"
#include "host/webview.hpp"
#include "net/request_header.hpp"
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"

namespace vh::host {
namespace {

using updater::RequestOptions;
using updater::Update;

using Headers = std::vector<std::pair<std::string, std::string>>;

// A list of [name, value] pairs, or an object of names to values.
Result<Headers> read_headers(const Json& value) {
  Headers headers;
  if (value.is_object()) {
    for (const auto& [name, header_value] : value.items()) {
      const auto* text = header_value.get_ptr<const Json::string_t*>();
      // One non-string value rejects the whole header set.
      if (text == nullptr) return fail(invalid_type_message(header_value, "a string"));
      headers.emplace_back(name, *text);
    }
    return headers;
  }
  if (!value.is_array()) return fail(invalid_type_message(value, "a list of name and value pairs"));
  for (const Json& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair.front().is_string() ||
        !pair.back().is_string()) {
      return fail(invalid_type_message(pair, "a pair of strings"));
    }
    headers.emplace_back(pair.front().get_ref<const std::string&>(),
                         pair.back().get_ref<const std::string&>());
  }
  return headers;
}

struct CheckArgs {
  // Each field is optional; a missing one falls back to the default chosen in check.
  std::optional<Headers> headers;
  std::optional<std::uint64_t> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  std::optional<bool> allow_downgrades;
  static auto fields() {
    return std::tuple{field("headers", &CheckArgs::headers, read_headers),
                      field("timeout", &CheckArgs::timeout), field("proxy", &CheckArgs::proxy),
                      field("target", &CheckArgs::target),
                      field("allowDowngrades", &CheckArgs::allow_downgrades)};
  }
};

// download_and_install and download.
struct DownloadArgs {
  // Names an Update that check put in the resource table.
  std::uint32_t rid = 0;
  ChannelArg on_event;
  std::optional<Headers> headers;
  std::optional<std::uint64_t> timeout;
  static auto fields() {
    return std::tuple{field("rid", &DownloadArgs::rid),
                      field("onEvent", &DownloadArgs::on_event, read_channel_arg),
                      field("headers", &DownloadArgs::headers, read_headers),
                      field("timeout", &DownloadArgs::timeout)};
  }
};

struct InstallArgs {
  std::uint32_t rid = 0;
  // Names the DownloadedUpdate that download returned.
  std::uint32_t bytes_rid = 0;
  static auto fields() {
    return std::tuple{field("rid", &InstallArgs::rid), field("bytesRid", &InstallArgs::bytes_rid)};
  }
};

// Names and values go on the wire as they are: checked as the HTTP plug-in checks its own.
Result<RequestOptions> request_options(std::optional<Headers> headers,
                                       std::optional<std::uint64_t> timeout,
                                       std::optional<std::string> proxy) {
  RequestOptions options;
  // Missing headers mean an empty list. The first header that fails the check rejects the call.
  Headers given = std::move(headers).value_or(Headers{});
  for (auto& [name, value] : given) {
    if (auto checked = net::check_request_header(name, value); !checked) return checked.failure();
    options.headers.emplace_back(std::move(name), std::move(value));
  }
  options.timeout_ms = timeout;
  options.proxy = std::move(proxy);
  return options;
}

// The updater's objects in the calling webview's resource table, with the error the page gets for
// a number that names none of them.
class OwnResources {
 public:
  template <typename T>
  ResourceTable::Rid add(Webview& webview, std::shared_ptr<T> resource) {
    return webview.resources().add(std::move(resource));
  }

  template <typename T>
  Result<std::shared_ptr<T>> get(const std::shared_ptr<Webview>& webview, ResourceTable::Rid rid) {
    // A missing webview, an unknown id and an id holding another type all produce the same error.
    if (auto found = webview ? webview->resources().get<T>(rid) : nullptr) return found;
    return fail("resource id " + std::to_string(rid) + " is invalid");
  }
};

[[noreturn]] void exit_after_installer_start() {
  // The page gets no answer: the program it talks to is being replaced. Leave the lines already
  // written, then end at once without running other threads' clean-up under them.
  std::fflush(nullptr);
  // fflush(nullptr) flushes every C output stream. _Exit then skips atexit handlers and static
  // destructors.
  std::_Exit(0);
}

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(std::optional<updater::InstallEnvironment> environment)
      : environment_(std::move(environment)) {}

  std::string_view name() const override { return "updater"; }

  void initialize(App& app) override {
    app_ = &app;
    auto config = updater::read_updater_config(app.context().config.plugins);
    // A configuration that cannot be read stops the application instead of leaving the plug-in
    // half set up.
    if (!config) fatal_stop("error while running the application", config.error());
    config_ = std::move(config.value());
  }

  void register_commands(CommandSet& commands) override {
    commands.add<CheckArgs>("check", RunOn::kMainThread,
                            [this](Invoke& call, CheckArgs& args) { return check(call, args); });
    commands.add<DownloadArgs>(
        "download_and_install", RunOn::kMainThread,
        [this](Invoke& call, DownloadArgs& args) { return download(call, args, Then::Install); });
    commands.add<DownloadArgs>(
        "download", RunOn::kMainThread,
        [this](Invoke& call, DownloadArgs& args) { return download(call, args, Then::Keep); });
    commands.add<InstallArgs>(
        "install", RunOn::kMainThread,
        [this](Invoke& call, InstallArgs& args) { return install(call, args); });
  }

 private:
  enum class Then { Install, Keep };

  const Context& context() const { return app_->context(); }

  // An injected environment is used as given; otherwise one is built on each call from the
  // platform's temp folder, detached spawn and immediate exit.
  updater::InstallEnvironment install_environment() const {
    if (environment_) return *environment_;
    updater::InstallEnvironment environment;
    environment.make_temp_dir = [](const std::string& prefix) {
      return platform::make_temp_directory(prefix);
    };
    environment.launch = [](const std::string& program, const std::vector<std::string>& args) {
      return platform::spawn_detached(program, args);
    };
    environment.exit_process = [] { exit_after_installer_start(); };
    return environment;
  }

  // Runs `work` on a worker; its result answers the call.
  template <typename Work>
  Answer run_task(Invoke& call, Work work) {
    // The responder moves into shared ownership so the worker can answer after this handler has
    // returned; Answer::later tells the caller the reply will follow.
    auto responder = std::make_shared<Responder>(std::move(call.responder));
    app_->runtime().spawn([responder, work = std::move(work)]() mutable {
      Result<std::string> reply = work();
      if (reply) {
        responder->resolve_json_text(reply.value());
      } else {
        responder->reject(reply.error());
      }
    });
    return Answer::later();
  }

  Answer check(Invoke& call, CheckArgs& args) {
    auto options = request_options(std::move(args.headers), args.timeout, std::move(args.proxy));
    if (!options) return options.failure();

    updater::CheckRequest request;
    request.endpoints = config_.endpoints;
    request.current_version = context().package.version;
    request.target = std::string(updater::build_target_os());
    request.arch = std::string(updater::build_target_arch());
    request.platform_key = updater::build_platform_key();
    request.options = std::move(options.value());
    // A given target replaces both target and platform_key with the same string, while arch keeps
    // the build's value.
    if (args.target) request.target = request.platform_key = *args.target;
    // Downgrades stay refused unless the page asks for them.
    request.allow_downgrades = args.allow_downgrades.value_or(false);

    // Only a weak reference is held, so the worker does not keep a closed webview alive. If the
    // webview is gone, a found update is reported as an error.
    std::weak_ptr<Webview> webview = call.webview;
    return run_task(
        call,
        [request = std::move(request), webview, resources = resources_]() -> Result<std::string> {
          auto found = updater::check_for_update(request);
          if (!found) return found.failure();
          // With no update, the page receives JSON null.
          if (!found.value()) return std::string("null");
          auto kept = webview.lock();
          if (!kept) return fail("the webview that asked for the update is gone");
          auto update = std::make_shared<Update>(std::move(*found.value()));
          const ResourceTable::Rid rid = resources->add(*kept, update);
          return updater::update_info_json(rid, *update);
        });
  }

  Answer download(Invoke& call, DownloadArgs& args, Then then) {
    // Unlike check, no proxy is used for the download.
    auto options = request_options(std::move(args.headers), args.timeout, std::nullopt);
    if (!options) return options.failure();
    // The Update is resolved on the main thread, and the task holds its own shared reference to
    // it.
    auto update = resources_->get<Update>(call.webview, args.rid);
    if (!update) return update.failure();

    std::weak_ptr<Webview> webview = call.webview;
    const Channel channel(webview, args.on_event.callback_id);
    return run_task(call,
                    [this, then, webview, update = update.value(),
                     options = std::move(options.value()), channel]() -> Result<std::string> {
                      // A message the page cannot take is dropped; the download goes on.
                      auto bytes = updater::download_update(*update, options,
                                                            [&channel](const std::string& message) {
                                                              (void)channel.send_json_text(message);
                                                            });
                      if (!bytes) return bytes.failure();
                      // Installing goes straight from the downloaded bytes and stores nothing in
                      // the resource table.
                      if (then == Then::Install) return verify_and_install(*update, bytes.value());

                      auto kept = webview.lock();
                      if (!kept) return fail("the webview that asked for the update is gone");
                      auto downloaded = std::make_shared<updater::DownloadedUpdate>();
                      downloaded->bytes = std::move(bytes.value());
                      // The reply is the new resource id as bare JSON, for example "7", for a
                      // later install call.
                      return std::to_string(resources_->add(*kept, downloaded));
                    });
  }

  Answer install(Invoke& call, InstallArgs& args) {
    // Both ids are resolved before the worker starts, and the capture keeps the bytes alive until
    // installation.
    auto update = resources_->get<Update>(call.webview, args.rid);
    if (!update) return update.failure();
    auto downloaded = resources_->get<updater::DownloadedUpdate>(call.webview, args.bytes_rid);
    if (!downloaded) return downloaded.failure();
    return run_task(
        call,
        [this, update = update.value(), downloaded = downloaded.value()]() -> Result<std::string> {
          return verify_and_install(*update, downloaded->bytes);
        });
  }

  Result<std::string> verify_and_install(const Update& update,
                                         const std::vector<std::uint8_t>& bytes) const {
    // Nothing reaches the disk before the signature holds.
    if (auto verified = updater::verify_update_signature(bytes, config_.pubkey, update.signature);
        !verified) {
      return verified.failure();
    }
    auto installed = updater::install_update(bytes, context().package.name,
                                             update.version.to_string(), install_environment());
    if (!installed) return installed.failure();
    // Reached only when install_update returns, which the default environment prevents by ending
    // the process.
    return std::string("null");
  }

  App* app_ = nullptr;
  std::optional<updater::InstallEnvironment> environment_;
  updater::UpdaterConfig config_;
  // Shared with the worker tasks, which add resources from off the main thread.
  std::shared_ptr<OwnResources> resources_ = std::make_shared<OwnResources>();
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() {
  return std::make_unique<UpdaterPlugin>(std::nullopt);
}

// The given environment replaces the platform defaults for the temp folder, launch and exit.
std::unique_ptr<Plugin> make_updater_plugin(updater::InstallEnvironment environment) {
  return std::make_unique<UpdaterPlugin>(std::move(environment));
}

}  // namespace vh::host
