/*
 * Builds updater request options from a call's headers, timeout and proxy, then runs one GET
 * through a net session: the caller's callbacks decide on the head and receive the body, and
 * transfer errors are turned into the updater's message forms.
 */
#include "update/http_get.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/ascii.hpp"
#include "net/request_header.hpp"

namespace vh::update {
namespace {

bool names_header(const std::vector<std::pair<std::string, std::string>>& headers,
                  std::string_view name) {
  // Compared without ASCII case, so a caller's "ACCEPT" header suppresses the default one.
  return std::any_of(headers.begin(), headers.end(), [name](const auto& header) {
    return equals_ignoring_ascii_case(header.first, name);
  });
}

std::string send_error(const std::string& url, const std::string& reason) {
  return net::client_error_text(net::kSendError, url) + ": " + reason;
}

}  // namespace

Result<RequestOptions> request_options(
    const std::vector<std::pair<std::string, std::string>>& headers,
    std::optional<std::uint64_t> timeout, std::optional<std::string> proxy) {
  RequestOptions options;
  // The first rejected header fails the whole call; duplicate headers are kept in order.
  for (const auto& [name, value] : headers) {
    if (auto checked = net::check_request_header(name, value); !checked) return checked.failure();
    options.headers.emplace_back(name, value);
  }
  options.timeout_ms = timeout;
  options.proxy = std::move(proxy);
  return options;
}

Result<net::ResponseHead> http_get(const HttpGet& get, const HeadDecision& decide,
                                   const ChunkSink& on_chunk) {
  // The callers have read the address already; one libcurl cannot read fails as its send would.
  auto url = net::Url::parse(get.url);
  if (!url) return fail(send_error(get.url, url.error()));
  auto session = net::Session::open();
  if (!session) return session.failure();

  net::Request request;
  request.url = std::move(url.value());
  request.headers = get.options.headers;
  if (!names_header(request.headers, "accept")) request.headers.emplace_back("Accept", get.accept);
  request.user_agent = get.user_agent;
  if (get.options.timeout_ms) {
    // The milliseconds rep is signed, so a huge value such as UINT64_MAX is clamped here instead
    // of wrapping negative in the cast.
    constexpr std::uint64_t kLongest = std::numeric_limits<std::chrono::milliseconds::rep>::max();
    request.limits.total_timeout = std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(std::min(*get.options.timeout_ms, kLongest)));
  }
  request.proxy = get.options.proxy;
  request.body_limit = get.body_limit;
  // A redirect never leaves https once the request started there.
  if (request.url.scheme() == "https") request.redirects.schemes = {"https"};

  net::TransferHooks hooks;
  hooks.on_head = decide;
  // Reinterprets each char chunk as bytes over the same memory, without a copy.
  hooks.on_chunk = [&on_chunk](std::string_view chunk) {
    return on_chunk(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
  };
  auto response = session->run(request, hooks);
  // Only the response head is returned here; body bytes are handed out through the on_chunk hook.
  if (response) return std::move(response.value().head);
  const net::TransferError error = response.failure();
  // Errors are sorted in this order: an unknown throw gets a fixed text, errors not raised by the
  // client keep their message, body errors get the reading prefix, and the rest become send
  // errors.
  if (error.kind == net::ErrorKind::kThrownUnknown) return fail("unexpected failure");
  if (!error.by_client()) return fail(error.message);
  if (error.in_body()) return fail("error reading response body: " + error.message);
  return fail(send_error(get.url, error.message));
}

}  // namespace vh::update
