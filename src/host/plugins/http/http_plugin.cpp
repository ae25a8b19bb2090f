#include "host/plugins/http/http_plugin.hpp"

#include "host/app.hpp"
#include "host/channel.hpp"
#include "host/plugins/http/fetch_transfer.hpp"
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

// fetch {clientConfig, maxRedirections?, connectTimeout?}: the request is read from clientConfig
// by parse_fetch_request. Older page libraries pass the two limits beside it rather than inside.
struct FetchArgs {
  Json client_config;
  std::optional<Json> max_redirections;
  std::optional<Json> connect_timeout;
  static auto fields() {
    return std::tuple{field("clientConfig", &FetchArgs::client_config),
                      field("maxRedirections", &FetchArgs::max_redirections),
                      field("connectTimeout", &FetchArgs::connect_timeout)};
  }
};

struct ReadBodyArgs {
  std::uint32_t rid = 0;
  ChannelArg stream_channel;
  static auto fields() {
    return std::tuple{field("rid", &ReadBodyArgs::rid),
                      field("streamChannel", &ReadBodyArgs::stream_channel, read_channel_arg)};
  }
};

Answer fetch(Invoke& call, FetchArgs& args) {
  Json merged = std::move(args.client_config);
  const std::pair<const char*, std::optional<Json>&> beside[] = {
      {"maxRedirections", args.max_redirections}, {"connectTimeout", args.connect_timeout}};
  for (const auto& [key, value] : beside) {
    if (value && merged.is_object() && !merged.contains(key)) merged[key] = std::move(*value);
  }
  auto request = plugins::parse_fetch_request(merged, call.scope);
  if (!request) return request.failure();
  return Json(call.webview->resources().add(request.value()));
}

Answer send(Invoke& call, RidArgs& args) {
  auto request = call.webview->resources().get<FetchRequest>(args.rid);
  if (!request) return fail(invalid_rid(args.rid));
  if (request->sent.exchange(true)) return fail("the request was already sent");
  std::weak_ptr<Webview> webview = call.webview;
  // Tasks must be copyable; the one answer travels behind a shared pointer.
  auto reply = std::make_shared<Responder>(std::move(call.responder));
  call.app->runtime().spawn([request, webview, rid = args.rid, reply] {
    plugins::run_fetch(request, webview, std::move(*reply));
    if (auto alive = webview.lock()) alive->resources().close(rid);
  });
  return Answer::later();
}

Answer read_body(Invoke& call, ReadBodyArgs& args) {
  auto body = call.webview->resources().get<ResponseBody>(args.rid);
  if (!body) return fail(invalid_rid(args.rid));
  std::weak_ptr<Webview> webview = call.webview;
  const Channel channel(webview, args.stream_channel.callback_id);
  auto reply = std::make_shared<Responder>(std::move(call.responder));
  call.app->runtime().spawn([body, webview, rid = args.rid, channel, reply] {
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
  return Answer::later();
}

Answer cancel(Invoke& call, RidArgs& args) {
  // A request that has already ended has nothing left to cancel.
  if (auto request = call.webview->resources().get<FetchRequest>(args.rid)) {
    request->cancelled->store(true);
    call.webview->resources().close(args.rid);
  }
  return Json(nullptr);
}

class HttpPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "http"; }

  // The transfers themselves run on workers the commands start; the commands only hand over.
  void register_commands(CommandSet& commands) override {
    commands.add<FetchArgs>("fetch", RunOn::kMainThread, fetch);
    commands.add<RidArgs>("fetch_send", RunOn::kMainThread, send);
    commands.add<ReadBodyArgs>("fetch_read_body", RunOn::kMainThread, read_body);
    commands.add<RidArgs>("fetch_cancel", RunOn::kMainThread, cancel);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin() {
  return std::make_unique<HttpPlugin>();
}

}  // namespace vh::host
