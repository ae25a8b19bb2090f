#include "host/plugins/http/fetch_transfer.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "host/net/curl.hpp"
#include "host/net/http_status.hpp"
#include "host/net/request_header.hpp"
#include "host/plugins/http/url_scope.hpp"

namespace vh::host::plugins {
namespace {

Result<HeaderList> parse_headers(const Json& value) {
  HeaderList headers;
  if (value.is_null()) return headers;
  const auto add = [&](const Json& name, const Json& text) -> Status {
    if (!name.is_string() || !text.is_string()) return fail("header names and values must be text");
    const auto& n = name.get_ref<const std::string&>();
    const auto& v = text.get_ref<const std::string&>();
    if (auto checked = net::check_request_header(n, v); !checked) return checked;
    headers.emplace_back(n, v);
    return {};
  };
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
    return Body{std::vector<std::uint8_t>(text.begin(), text.end())};
  }
  if (!value.is_array()) return fail("data must be null, text or a list of bytes");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const Json& byte : value) {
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
  if (it == config.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!(value >= 0)) return std::nullopt;
  constexpr long kMost = std::numeric_limits<long>::max();
  if (value >= static_cast<double>(kMost)) return kMost;
  return static_cast<long>(value);
}

// One request/response exchange; redirects are followed by the caller so that each target
// passes the scope first.
struct Hop {
  FetchRequest* request = nullptr;
  std::weak_ptr<Webview> webview;
  Responder* reply = nullptr;
  std::shared_ptr<ResponseBody>* body = nullptr;
  CURL* easy = nullptr;
  std::string url;
  bool may_redirect = false;

  std::string status_text;
  HeaderList headers;
  bool is_redirect = false;
  bool aborted = false;
  std::optional<std::string> failure;  // set when a callback failed
};

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Publishes the final response's head: the reply of fetch_send and the body's resource.
bool publish(Hop& hop, long status) {
  auto webview = hop.webview.lock();
  if (!webview) return false;
  auto body = std::make_shared<ResponseBody>();
  body->cancelled = hop.request->cancelled;
  *hop.body = body;
  const auto rid = webview->resources().add(body);

  std::string text = hop.status_text;
  if (text.empty()) {
    const std::string display = net::status_display(status);
    const auto space = display.find(' ');
    text = space == std::string::npos ? std::string{} : display.substr(space + 1);
    if (!text.empty() && text.front() == '<') text.clear();  // a code without a known reason
  }
  Json headers = Json::array();
  for (const auto& [name, value] : hop.headers) headers.push_back(Json::array({name, value}));
  hop.reply->resolve(Json{{"status", status},
                          {"statusText", text},
                          {"url", hop.url},
                          {"headers", std::move(headers)},
                          {"rid", rid}});
  return true;
}

size_t take_header(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    hop.headers.clear();
    hop.status_text.clear();
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos) hop.status_text = trim(line.substr(second + 1));
    return line.size();
  }
  if (trim(line).empty()) {
    long status = 0;
    curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return line.size();  // an interim response; more follow
    const bool has_location =
        std::any_of(hop.headers.begin(), hop.headers.end(), [](const auto& header) {
          std::string name = header.first;
          std::transform(name.begin(), name.end(), name.begin(),
                         [](char c) { return static_cast<char>(std::tolower(c)); });
          return name == "location";
        });
    hop.is_redirect = hop.may_redirect && is_redirect_status(status) && has_location;
    if (!hop.is_redirect && !publish(hop, status)) {
      hop.aborted = true;
      return 0;
    }
    return line.size();
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && line[0] != ' ' && line[0] != '\t') {
    hop.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return line.size();
}

size_t take_body(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  if (hop.request->cancelled->load()) return 0;
  if (!hop.is_redirect && *hop.body) (*hop.body)->push(data, size * count);
  return size * count;
}

// libcurl is C: nothing may unwind through it. A failure here ends the transfer, which then
// reports it.
template <size_t (*take)(char*, size_t, size_t, void*)>
size_t guarded(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  try {
    return take(data, size, count, user);
  } catch (const std::exception& e) {
    hop.failure = std::string("the response could not be taken: ") + e.what();
  } catch (...) {
    hop.failure = "the response could not be taken";
  }
  return 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Hop*>(user)->request->cancelled->load() ? 1 : 0;
}

std::string host_of(const std::string& url) {
  const auto parsed = parse_url(url);
  return parsed ? parsed->host + ":" + std::to_string(parsed->effective_port()) : std::string{};
}

}  // namespace

Result<std::shared_ptr<FetchRequest>> parse_fetch_request(const Json& client_config,
                                                          const CommandScope& scope) {
  if (!client_config.is_object()) return fail("clientConfig must be an object");
  auto request = std::make_shared<FetchRequest>();

  const auto method = client_config.find("method");
  request->method = method != client_config.end() && method->is_string()
                        ? method->get<std::string>()
                        : std::string("GET");
  std::transform(request->method.begin(), request->method.end(), request->method.begin(),
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  if (!net::is_http_token(request->method)) return fail("invalid HTTP method: " + request->method);

  const auto url = client_config.find("url");
  if (url == client_config.end() || !url->is_string()) return fail("clientConfig.url is missing");
  const auto& url_text = url->get_ref<const std::string&>();
  const auto parsed = parse_url(url_text);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") ||
      !url_in_scope(scope, url_text)) {
    return fail(url_not_allowed_message(url_text));
  }
  request->url = parsed->normalized();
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
  if (const auto redirections = milliseconds(client_config, "maxRedirections")) {
    request->max_redirections = *redirections;
  }
  return request;
}

void ResponseBody::push(const char* data, std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    chunks_.emplace_back(data, data + size);
  }
  changed_.notify_all();
}

void ResponseBody::finish(std::optional<std::string> error) {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = std::move(error);
  }
  changed_.notify_all();
}

std::vector<std::uint8_t> ResponseBody::next(std::size_t limit, std::optional<std::string>& error) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !chunks_.empty() || finished_; });
  std::vector<std::uint8_t> bytes;
  while (!chunks_.empty() && (bytes.empty() || bytes.size() + chunks_.front().size() <= limit)) {
    bytes.insert(bytes.end(), chunks_.front().begin(), chunks_.front().end());
    chunks_.pop_front();
  }
  if (bytes.empty()) error = error_;
  return bytes;
}

void run_fetch(std::shared_ptr<FetchRequest> request, std::weak_ptr<Webview> webview,
               Responder reply) {
  std::shared_ptr<ResponseBody> body;
  std::string url = request->url;
  std::string method = request->method;
  auto payload = request->body;
  HeaderList headers = request->headers;

  const auto end_with = [&](const std::string& error) {
    if (body) {
      body->finish(error);
    } else {
      reply.reject(error);
    }
  };

  for (long redirects = 0;; ++redirects) {
    auto easy = net::make_curl_easy();
    if (!easy) return end_with(easy.error());
    CURL* handle = easy->get();

    Hop hop;
    hop.request = request.get();
    hop.webview = webview;
    hop.reply = &reply;
    hop.body = &body;
    hop.easy = handle;
    hop.url = url;
    hop.may_redirect = redirects < request->max_redirections;

    char error_buffer[CURL_ERROR_SIZE] = {};
    net::CurlSlist header_list;
    for (const auto& [name, value] : headers) {
      net::append_header(header_list, value.empty() ? name + ";" : name + ": " + value);
    }
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    if (method == "HEAD") {
      curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || payload) {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (payload) {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(payload->size()));
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, payload->data());
    }
    if (request->connect_timeout_ms) {
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, *request->connect_timeout_ms);
    }
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, guarded<take_header>);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, guarded<take_body>);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &hop);

    const CURLcode code = curl_easy_perform(handle);
    if (request->cancelled->load()) return end_with("request cancelled");
    if (hop.failure) return end_with(*hop.failure);
    if (hop.aborted) return end_with("the webview that made the request is gone");
    if (code != CURLE_OK) {
      return end_with(error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code));
    }
    if (!hop.is_redirect) {
      if (!body) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (!publish(hop, status)) return end_with("the webview that made the request is gone");
      }
      body->finish(std::nullopt);
      return;
    }

    char* target = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target);
    const std::string next = target != nullptr ? target : "";
    const auto parsed = parse_url(next);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") ||
        !url_in_scope(request->scope, next)) {
      return end_with(url_not_allowed_message(next));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      if (method != "HEAD") method = "GET";
      payload.reset();
    }
    // Credentials meant for one host are not handed to another.
    if (host_of(next) != host_of(url)) {
      std::erase_if(headers, [](const auto& header) {
        std::string name = header.first;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
        return name == "authorization" || name == "cookie";
      });
    }
    url = parsed->normalized();
  }
}

}  // namespace vh::host::plugins
