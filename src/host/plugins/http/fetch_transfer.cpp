/*
 * Turns the page's fetch configuration into a FetchRequest and carries it out. parse_fetch_request
 * checks the method, URL, headers, body and limits, and keeps the call's scope so that every
 * redirect target is checked again. run_fetch sends the request through a net::Session on a worker
 * thread; when the final response head arrives it creates a ResponseBody, stores it in the
 * webview's resources and resolves the reply, and after that chunks are pushed into the body until
 * finish marks its end. A failure before the head rejects the reply, while a failure after it ends
 * the body with an error text that ResponseBody::next hands to its reader.
 */
#include "host/plugins/http/fetch_transfer.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "host/plugins/http/url_scope.hpp"
#include "net/http_status.hpp"
#include "net/request_header.hpp"
#include "net/session.hpp"

namespace vh::host::plugins {
namespace {

Result<HeaderList> parse_headers(const Json& value) {
  HeaderList headers;
  // Missing or null headers give an empty list.
  if (value.is_null()) return headers;
  const auto add = [&](const Json& name, const Json& text) -> Status {
    if (!name.is_string() || !text.is_string()) return fail("header names and values must be text");
    const auto& n = name.get_ref<const std::string&>();
    const auto& v = text.get_ref<const std::string&>();
    // Each pair is checked by net::check_request_header, and its failure text reaches the page
    // unchanged.
    if (auto checked = net::check_request_header(n, v); !checked) return checked;
    headers.emplace_back(n, v);
    return {};
  };
  // Both forms are accepted, [["Accept","text/html"]] and {"Accept":"text/html"}; only the list
  // form can repeat a name.
  if (value.is_array()) {
    for (const Json& pair : value) {
      if (!pair.is_array() || pair.size() != 2) return fail("headers must be name and value pairs");
      if (auto added = add(pair[0], pair[1]); !added) return added.failure();
    }
  } else if (value.is_object()) {
    for (const auto& [name, text] : value.items()) {
      if (auto added = add(Json(name), text); !added) return added.failure();
    }
  } else {
    return fail("headers must be a list of name and value pairs");
  }
  return headers;
}

Result<std::optional<std::vector<std::uint8_t>>> parse_body(const Json& value) {
  using Body = std::optional<std::vector<std::uint8_t>>;
  if (value.is_null()) return Body{};
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // A text body is sent as its bytes, without any change.
    return Body{std::vector<std::uint8_t>(text.begin(), text.end())};
  }
  if (!value.is_array()) return fail("data must be null, text or a list of bytes");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const Json& byte : value) {
    // Each element must be a whole number from 0 to 255, so [0, 255] is accepted while [256] or
    // [1.5] fail.
    if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 ||
        byte.get<std::int64_t>() > 255) {
      return fail("data must be a list of bytes");
    }
    bytes.push_back(static_cast<std::uint8_t>(byte.get<unsigned>()));
  }
  return Body{std::move(bytes)};
}

// A non-negative count from the page; one beyond what a long holds means "as long as possible"
// (converting it as it stands would be undefined).
std::optional<long> milliseconds(const Json& config, const char* key) {
  const auto it = config.find(key);
  // A missing or non-numeric key leaves the limit unset.
  if (it == config.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  // Written this way so that NaN is refused along with negative numbers.
  if (!(value >= 0)) return std::nullopt;
  constexpr long kMost = std::numeric_limits<long>::max();
  // A value at or above the largest long, e.g. 1e300, becomes that largest long; smaller values
  // are truncated, so 1500.9 gives 1500.
  if (value >= static_cast<double>(kMost)) return kMost;
  return static_cast<long>(value);
}

// The address read strictly, if it is one that this request may reach.
std::optional<net::Url> admitted(const CommandScope& scope, std::string_view url) {
  auto parsed = net::Url::parse_strict(url);
  // Only http and https pass, and url_in_scope then decides; text that does not parse strictly is
  // refused just like an address outside the scope.
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") ||
      !url_in_scope(scope, *parsed)) {
    return std::nullopt;
  }
  return parsed;
}

// The statusText: the status line's own reason, else the code's standard phrase.
std::string status_text(const net::ResponseHead& head) {
  if (!head.reason.empty()) return head.reason;
  // Keeps what follows the first space of the displayed status; with no space the text is empty.
  const std::string display = net::status_display(head.status);
  const auto space = display.find(' ');
  std::string text = space == std::string::npos ? std::string{} : display.substr(space + 1);
  if (!text.empty() && text.front() == '<') text.clear();  // a code without a known reason
  return text;
}

}  // namespace

Result<std::shared_ptr<FetchRequest>> parse_fetch_request(const Json& client_config,
                                                          const CommandScope& scope) {
  if (!client_config.is_object()) return fail("clientConfig must be an object");
  auto request = std::make_shared<FetchRequest>();

  // A missing or non-text method defaults to GET, and a given method is uppercased, so "post" is
  // sent as "POST".
  const auto method = client_config.find("method");
  request->method = method != client_config.end() && method->is_string()
                        ? method->get<std::string>()
                        : std::string("GET");
  std::transform(request->method.begin(), request->method.end(), request->method.begin(),
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  // The uppercased method must be a valid HTTP token, so a method containing spaces or separators
  // fails.
  if (!net::is_http_token(request->method)) return fail("invalid HTTP method: " + request->method);

  const auto url = client_config.find("url");
  if (url == client_config.end() || !url->is_string()) return fail("clientConfig.url is missing");
  const auto& url_text = url->get_ref<const std::string&>();
  auto parsed = admitted(scope, url_text);
  // A refused URL fails with url_not_allowed_message, the same text a refused redirect hop gets.
  if (!parsed) return fail(url_not_allowed_message(url_text));
  request->url = std::move(*parsed);
  // The scope is copied into the request, so redirects checked later on the worker use the same
  // scope the call had.
  request->scope = scope;

  const auto headers = client_config.find("headers");
  auto parsed_headers = parse_headers(headers == client_config.end() ? Json() : *headers);
  if (!parsed_headers) return parsed_headers.failure();
  request->headers = std::move(parsed_headers.value());

  const auto data = client_config.find("data");
  auto body = parse_body(data == client_config.end() ? Json() : *data);
  if (!body) return body.failure();
  request->body = std::move(body.value());

  request->connect_timeout_ms = milliseconds(client_config, "connectTimeout");
  // maxRedirections follows the same rules as a time: a non-negative number, capped at the largest
  // long; when it is absent the default net::kMaxRedirects stays.
  if (const auto redirections = milliseconds(client_config, "maxRedirections")) {
    request->max_redirections = *redirections;
  }
  return request;
}

void ResponseBody::push(const char* data, std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    // Each push is kept as a chunk of its own, and next joins chunks later up to its limit.
    chunks_.emplace_back(data, data + size);
  }
  // Notifies after the lock is released, waking any reader blocked in next.
  changed_.notify_all();
}

void ResponseBody::finish(std::optional<std::string> error) {
  {
    std::lock_guard lock(mutex_);
    // Chunks still queued are read before the end is reported, because next passes on the error
    // only once no bytes are left.
    finished_ = true;
    error_ = std::move(error);
  }
  changed_.notify_all();
}

std::vector<std::uint8_t> ResponseBody::next(std::size_t limit, std::optional<std::string>& error) {
  std::unique_lock lock(mutex_);
  // Blocks until a chunk is queued or finish has been called.
  changed_.wait(lock, [&] { return !chunks_.empty() || finished_; });
  std::vector<std::uint8_t> bytes;
  // Takes whole chunks while they fit under limit, but always at least one, so a chunk bigger than
  // limit comes back whole; e.g. with limit 10 and chunks of 4, 5 and 3 bytes, the first call
  // returns 9 bytes and the next call 3.
  while (!chunks_.empty() && (bytes.empty() || bytes.size() + chunks_.front().size() <= limit)) {
    bytes.insert(bytes.end(), chunks_.front().begin(), chunks_.front().end());
    chunks_.pop_front();
  }
  // Only an empty result carries the error; after a finish without error it is left empty, which
  // means a clean end.
  if (bytes.empty()) error = error_;
  return bytes;
}

void run_fetch(const std::shared_ptr<FetchRequest>& request, const std::weak_ptr<Webview>& webview,
               Responder reply) {
  std::shared_ptr<ResponseBody> body;
  // Before the head there is no body, so a failure rejects the reply; afterwards the reply has
  // already been resolved, and the failure goes into the body instead.
  const auto end_with = [&](const std::string& error) {
    if (body) {
      body->finish(error);
    } else {
      reply.reject(error);
    }
  };
  constexpr char kWebviewGone[] = "the webview that made the request is gone";

  // Each fetch opens a session of its own.
  auto session = net::Session::open();
  if (!session) return end_with(session.error());
  net::Request sent;
  sent.method = request->method;
  sent.url = request->url;
  sent.headers = request->headers;
  sent.body = request->body;
  if (request->connect_timeout_ms) {
    sent.limits.connect_timeout = std::chrono::milliseconds(*request->connect_timeout_ms);
  }
  // Past the page's limit, the redirect answer itself is the response.
  sent.redirects.max_redirects = request->max_redirections;
  sent.redirects.fail_past_limit = false;
  const CommandScope& scope = request->scope;
  // Each redirect hop is checked by admitted against the stored scope and refused with
  // url_not_allowed_message; the reference stays valid because request is held for the whole call.
  sent.redirects.check_hop = [&scope](const std::string& target) -> Result<net::Url> {
    auto next = admitted(scope, target);
    if (!next) return fail(url_not_allowed_message(target));
    return std::move(*next);
  };

  const auto& cancelled = request->cancelled;
  net::TransferHooks hooks;
  // Publishes the final response's head: the reply of fetch_send and the body's resource.
  hooks.on_head = [&](const net::ResponseHead& head) -> Result<bool> {
    // If the webview has closed while the request was in flight, no body is created, and end_with
    // later rejects the reply.
    auto view = webview.lock();
    if (!view) return fail(kWebviewGone);
    body = std::make_shared<ResponseBody>();
    // The body shares the request's cancel flag, so fetch_cancel or a reader that stops reading
    // both stop the transfer through on_chunk and on_tick.
    body->cancelled = cancelled;
    const auto rid = view->resources().add(body);
    Json headers = Json::array();
    // Headers go out as [name, value] pairs in the order the head holds them, so repeated names
    // are kept.
    for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
    reply.resolve(Json{{"status", head.status},
                       {"statusText", status_text(head)},
                       {"url", head.url},
                       {"headers", std::move(headers)},
                       {"rid", rid}});
    return true;
  };
  // Cancellation is checked before each chunk is stored, so bytes that arrive after it are
  // dropped.
  hooks.on_chunk = [&](std::string_view chunk) -> Status {
    if (cancelled->load()) return fail("request cancelled");
    body->push(chunk.data(), chunk.size());
    return {};
  };
  hooks.on_tick = [&]() -> Status {
    // Gives the session the same cancel check at times when no chunk is handed over.
    if (cancelled->load()) return fail("request cancelled");
    return {};
  };

  const net::TransferResult response = session->run(sent, hooks);
  // Cancellation overrides whatever the transfer returned, so a cancelled request always ends with
  // "request cancelled".
  if (cancelled->load()) return end_with("request cancelled");
  if (!response) {
    const net::TransferError error = response.failure();
    // Only kThrown and kThrownUnknown get a prefix; other failures pass their message on
    // unchanged.
    if (error.kind == net::ErrorKind::kThrown) {
      return end_with("the response could not be taken: " + error.message);
    }
    if (error.kind == net::ErrorKind::kThrownUnknown) {
      return end_with("the response could not be taken");
    }
    return end_with(error.message);
  }
  // A transfer that succeeded without calling on_head leaves no body, and the reply is rejected
  // with "no response".
  if (!body) return end_with("no response");
  // This is the one place where the body ends without an error, after the whole transfer has
  // succeeded.
  body->finish(std::nullopt);
}

}  // namespace vh::host::plugins
