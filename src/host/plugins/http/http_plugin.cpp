#include "host/plugins/http/http_plugin.hpp"

#include "host/app.hpp"
#include "host/channel.hpp"
#include "host/plugins/http/fetch_transfer.hpp"
#include "host/plugins/plugin_args.hpp"
#include "host/webview.hpp"

namespace vh::host {
namespace {

using plugins::FetchRequest;
using plugins::ResponseBody;

// Bytes per channel message: large enough to keep deliveries few, small enough that a page sees
// a large body arrive in steps.
constexpr std::size_t kChunkLimit = 256 * 1024;

// Marker bytes ending each body message.
constexpr std::uint8_t kMoreData = 0;
constexpr std::uint8_t kEndOfBody = 1;

std::string invalid_rid(std::uint32_t rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

class HttpPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "http"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command == "fetch") {
      fetch(invoke);
    } else if (command == "fetch_send") {
      send(invoke);
    } else if (command == "fetch_read_body") {
      read_body(invoke);
    } else if (command == "fetch_cancel") {
      cancel(invoke);
    } else {
      return false;
    }
    return true;
  }

 private:
  static void fetch(Invoke& invoke) {
    auto config = take_arg(invoke.body, "fetch", "clientConfig");
    if (!config) return invoke.responder.reject(config.error());
    Json merged = config.value();
    // Older page libraries pass the limits beside clientConfig rather than inside it.
    for (const char* key : {"maxRedirections", "connectTimeout"}) {
      if (auto value = plugins::optional_arg(invoke.body, key);
          value && merged.is_object() && !merged.contains(key)) {
        merged[key] = *value;
      }
    }
    auto request = plugins::parse_fetch_request(merged, invoke.scope);
    if (!request) return invoke.responder.reject(request.error());
    invoke.responder.resolve(invoke.webview->resources().add(request.value()));
  }

  static void send(Invoke& invoke) {
    auto rid = plugins::take_rid_arg(invoke.body, "fetch_send");
    if (!rid) return invoke.responder.reject(rid.error());
    auto request = invoke.webview->resources().get<FetchRequest>(rid.value());
    if (!request) return invoke.responder.reject(invalid_rid(rid.value()));
    if (request->sent.exchange(true))
      return invoke.responder.reject("the request was already sent");
    std::weak_ptr<Webview> webview = invoke.webview;
    // Tasks must be copyable; the one answer travels behind a shared pointer.
    auto reply = std::make_shared<Responder>(std::move(invoke.responder));
    invoke.app->runtime().spawn([request, webview, rid = rid.value(), reply] {
      plugins::run_fetch(request, webview, std::move(*reply));
      if (auto alive = webview.lock()) alive->resources().close(rid);
    });
  }

  static void read_body(Invoke& invoke) {
    auto rid = plugins::take_rid_arg(invoke.body, "fetch_read_body");
    if (!rid) return invoke.responder.reject(rid.error());
    auto channel_arg = take_arg(invoke.body, "fetch_read_body", "streamChannel");
    if (!channel_arg) return invoke.responder.reject(channel_arg.error());
    auto channel = Channel::from_arg(channel_arg.value(), invoke.webview);
    if (!channel) {
      return invoke.responder.reject(
          invalid_args_message("fetch_read_body", "streamChannel",
                               invalid_type_message(channel_arg.value(), "a channel")));
    }
    auto body = invoke.webview->resources().get<ResponseBody>(rid.value());
    if (!body) return invoke.responder.reject(invalid_rid(rid.value()));
    std::weak_ptr<Webview> webview = invoke.webview;
    auto reply = std::make_shared<Responder>(std::move(invoke.responder));
    invoke.app->runtime().spawn([body, webview, rid = rid.value(), channel = *channel, reply] {
      for (;;) {
        std::optional<std::string> error;
        auto bytes = body->next(kChunkLimit, error);
        if (bytes.empty()) {
          if (auto alive = webview.lock()) alive->resources().close(rid);
          if (error) return reply->reject(*error);
          channel.send_bytes({kEndOfBody});
          return reply->resolve(nullptr);
        }
        bytes.push_back(kMoreData);
        if (!channel.send_bytes(bytes)) {
          body->cancelled->store(true);  // nobody is left to read the rest
          return reply->reject("the webview that asked for the body is gone");
        }
      }
    });
  }

  static void cancel(Invoke& invoke) {
    auto rid = plugins::take_rid_arg(invoke.body, "fetch_cancel");
    if (!rid) return invoke.responder.reject(rid.error());
    // A request that has already ended has nothing left to cancel.
    if (auto request = invoke.webview->resources().get<FetchRequest>(rid.value())) {
      request->cancelled->store(true);
      invoke.webview->resources().close(rid.value());
    }
    invoke.responder.resolve(nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin() {
  return std::make_unique<HttpPlugin>();
}

}  // namespace vh::host
