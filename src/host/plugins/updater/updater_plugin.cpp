#include "host/plugins/updater/updater_plugin.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <typeindex>
#include <vector>

#include "host/app.hpp"
#include "host/args.hpp"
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

const Json* optional_arg(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  if (found == args.end() || found->is_null()) return nullptr;
  return &*found;
}

// A JSON integer that is not negative (nlohmann keeps some as signed values).
bool is_count(const Json& value) {
  return value.is_number_unsigned() ||
         (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

Failure bad_arg(std::string_view command, std::string_view key, const Json& found,
                std::string_view expected) {
  return fail(invalid_args_message(command, key, invalid_type_message(found, expected)));
}

Result<std::vector<std::pair<std::string, std::string>>> read_headers(std::string_view command,
                                                                      const Json& value) {
  std::vector<std::pair<std::string, std::string>> headers;
  // Names and values go on the wire as they are: checked as the HTTP plug-in checks its own.
  const auto add = [&headers](const std::string& name, const std::string& text) -> Status {
    if (auto checked = net::check_request_header(name, text); !checked) return checked;
    headers.emplace_back(name, text);
    return {};
  };
  if (value.is_object()) {
    for (const auto& [name, header_value] : value.items()) {
      if (!header_value.is_string()) return bad_arg(command, "headers", header_value, "a string");
      if (auto added = add(name, header_value.get<std::string>()); !added) return added.failure();
    }
    return headers;
  }
  if (!value.is_array())
    return bad_arg(command, "headers", value, "a list of name and value pairs");
  for (const Json& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return bad_arg(command, "headers", pair, "a pair of strings");
    }
    if (auto added = add(pair[0].get<std::string>(), pair[1].get<std::string>()); !added) {
      return added.failure();
    }
  }
  return headers;
}

Result<RequestOptions> read_request_options(std::string_view command, const Json& args,
                                            bool with_proxy) {
  RequestOptions options;
  if (const Json* headers = optional_arg(args, "headers")) {
    auto read = read_headers(command, *headers);
    if (!read) return read.failure();
    options.headers = std::move(read.value());
  }
  if (const Json* timeout = optional_arg(args, "timeout")) {
    if (!is_count(*timeout)) return bad_arg(command, "timeout", *timeout, "u64");
    options.timeout_ms = timeout->get<std::uint64_t>();
  }
  if (with_proxy) {
    if (const Json* proxy = optional_arg(args, "proxy")) {
      if (!proxy->is_string()) return bad_arg(command, "proxy", *proxy, "a string");
      options.proxy = proxy->get<std::string>();
    }
  }
  return options;
}

Result<ResourceTable::Rid> read_rid(std::string_view command, const InvokeBody& body,
                                    std::string_view key) {
  auto value = take_arg(body, command, key);
  if (!value) return value.failure();
  if (!is_count(value.value()) || value->get<std::uint64_t>() > 0xFFFFFFFFull) {
    return bad_arg(command, key, value.value(), "u32");
  }
  return static_cast<ResourceTable::Rid>(value->get<std::uint64_t>());
}

Result<Channel> read_channel(std::string_view command, const Invoke& invoke) {
  auto value = take_arg(invoke.body, command, "onEvent");
  if (!value) return value.failure();
  auto channel = Channel::from_arg(value.value(), invoke.webview);
  if (!channel) return bad_arg(command, "onEvent", value.value(), "a channel");
  return *channel;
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
    if (auto found = webview ? webview->resources().get<T>(rid) : nullptr) return found;
    return fail("resource id " + std::to_string(rid) + " is invalid");
  }
};

[[noreturn]] void exit_after_installer_start() {
  // The page gets no answer: the program it talks to is being replaced. Leave the lines already
  // written, then end at once without running other threads' clean-up under them.
  std::fflush(nullptr);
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
    if (!config) fatal_stop("error while running the application", config.error());
    config_ = std::move(config.value());
  }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command == "check") {
      check(invoke);
    } else if (command == "download_and_install") {
      download(invoke, Then::Install);
    } else if (command == "download") {
      download(invoke, Then::Keep);
    } else if (command == "install") {
      install(invoke);
    } else {
      return false;
    }
    return true;
  }

 private:
  enum class Then { Install, Keep };

  const Context& context() const { return app_->context(); }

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
  void run_task(Invoke& invoke, Work work) {
    auto responder = std::make_shared<Responder>(std::move(invoke.responder));
    app_->runtime().spawn([responder, work = std::move(work)]() mutable {
      Result<std::string> reply = work();
      if (reply) {
        responder->resolve_json_text(reply.value());
      } else {
        responder->reject(reply.error());
      }
    });
  }

  void check(Invoke& invoke) {
    const std::string command = "check";
    const Json args =
        std::holds_alternative<Json>(invoke.body) ? std::get<Json>(invoke.body) : Json::object();
    auto options = read_request_options(command, args, true);
    if (!options) return invoke.responder.reject(options.error());

    updater::CheckRequest request;
    request.endpoints = config_.endpoints;
    request.current_version = context().package.version;
    request.target = std::string(updater::build_target_os());
    request.arch = std::string(updater::build_target_arch());
    request.platform_key = updater::build_platform_key();
    request.options = std::move(options.value());
    if (const Json* target = optional_arg(args, "target")) {
      if (!target->is_string()) {
        return invoke.responder.reject(bad_arg(command, "target", *target, "a string").message);
      }
      request.target = request.platform_key = target->get<std::string>();
    }
    if (const Json* allow = optional_arg(args, "allowDowngrades")) {
      if (!allow->is_boolean()) {
        return invoke.responder.reject(
            bad_arg(command, "allowDowngrades", *allow, "a boolean").message);
      }
      request.allow_downgrades = allow->get<bool>();
    }

    std::weak_ptr<Webview> webview = invoke.webview;
    run_task(
        invoke,
        [request = std::move(request), webview, resources = resources_]() -> Result<std::string> {
          auto found = updater::check_for_update(request);
          if (!found) return found.failure();
          if (!found.value()) return std::string("null");
          auto kept = webview.lock();
          if (!kept) return fail("the webview that asked for the update is gone");
          auto update = std::make_shared<Update>(std::move(*found.value()));
          const ResourceTable::Rid rid = resources->add(*kept, update);
          return updater::update_info_json(rid, *update);
        });
  }

  void download(Invoke& invoke, Then then) {
    const std::string command = then == Then::Install ? "download_and_install" : "download";
    auto rid = read_rid(command, invoke.body, "rid");
    if (!rid) return invoke.responder.reject(rid.error());
    auto channel = read_channel(command, invoke);
    if (!channel) return invoke.responder.reject(channel.error());
    const Json args = std::get<Json>(invoke.body);
    auto options = read_request_options(command, args, false);
    if (!options) return invoke.responder.reject(options.error());
    auto update = resources_->get<Update>(invoke.webview, rid.value());
    if (!update) return invoke.responder.reject(update.error());

    std::weak_ptr<Webview> webview = invoke.webview;
    run_task(invoke,
             [this, then, webview, update = update.value(), options = std::move(options.value()),
              channel = channel.value()]() -> Result<std::string> {
               // A message the page cannot take is dropped; the download goes on.
               auto bytes = updater::download_update(*update, options,
                                                     [&channel](const std::string& message) {
                                                       (void)channel.send_json_text(message);
                                                     });
               if (!bytes) return bytes.failure();
               if (then == Then::Install) return verify_and_install(*update, bytes.value());

               auto kept = webview.lock();
               if (!kept) return fail("the webview that asked for the update is gone");
               auto downloaded = std::make_shared<updater::DownloadedUpdate>();
               downloaded->bytes = std::move(bytes.value());
               return std::to_string(resources_->add(*kept, downloaded));
             });
  }

  void install(Invoke& invoke) {
    const std::string command = "install";
    auto rid = read_rid(command, invoke.body, "rid");
    if (!rid) return invoke.responder.reject(rid.error());
    auto bytes_rid = read_rid(command, invoke.body, "bytesRid");
    if (!bytes_rid) return invoke.responder.reject(bytes_rid.error());
    auto update = resources_->get<Update>(invoke.webview, rid.value());
    if (!update) return invoke.responder.reject(update.error());
    auto downloaded = resources_->get<updater::DownloadedUpdate>(invoke.webview, bytes_rid.value());
    if (!downloaded) return invoke.responder.reject(downloaded.error());

    run_task(
        invoke,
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
    return std::string("null");
  }

  App* app_ = nullptr;
  std::optional<updater::InstallEnvironment> environment_;
  updater::UpdaterConfig config_;
  std::shared_ptr<OwnResources> resources_ = std::make_shared<OwnResources>();
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() {
  return std::make_unique<UpdaterPlugin>(std::nullopt);
}

std::unique_ptr<Plugin> make_updater_plugin(updater::InstallEnvironment environment) {
  return std::make_unique<UpdaterPlugin>(std::move(environment));
}

}  // namespace vh::host
