#pragma once

// The one HTTP client. A Session owns one libcurl easy handle (certificate checks always on,
// the extra authority and the test port map as configured) and runs one request on it,
// following redirects by its policy. A session serves one call: connections stay open between
// the hops of a transfer and are never shared with another call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/redirect_policy.hpp"
#include "net/response_head.hpp"
#include "net/transfer_error.hpp"
#include "net/transfer_limits.hpp"
#include "net/url.hpp"

namespace vh::net {

// The most body a response may bring, and the failure when it brings more: announced by its
// Content-Length or counted as it arrives.
struct BodyLimit {
  std::uint64_t max_bytes = 0;
  std::string refusal;
};

struct Request {
  std::string method = "GET";
  Url url;
  // Each name and value is checked (check_request_header) before anything is sent. An empty
  // value is sent as an empty header.
  HeaderList headers;
  std::optional<std::string> user_agent;  // none: no User-Agent header
  std::optional<std::vector<std::uint8_t>> body;
  TransferLimits limits;
  std::optional<std::string> proxy;  // none: libcurl's own choice (the proxy variables)
  std::optional<BodyLimit> body_limit;
  long receive_buffer_bytes = 0;  // zero: libcurl's default
  RedirectPolicy redirects;
};

// What the caller does as the response arrives. Each may fail, which ends the transfer with that
// failure; an exception thrown inside is caught before it can reach libcurl.
struct TransferHooks {
  // The final response's head: true reads its body, false ends the transfer quietly.
  std::function<Result<bool>(const ResponseHead&)> on_head;
  // Each piece of the final response's body, in order.
  std::function<Status(std::string_view)> on_chunk;
  // At least once a second in every stage, whether or not anything arrives: where a cancel is
  // seen while the server is silent.
  std::function<Status()> on_tick;
};

// A transfer that completed, or that `on_head` ended quietly after the final head.
struct Response {
  ResponseHead head;  // the final response's head
};

// A transfer's answer: the response, or the one reason it did not complete.
using TransferResult = Result<Response, TransferError>;

class Session {
 public:
  // Fails with "failed to create an HTTP client".
  static Result<Session> open();

  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  TransferResult run(const Request& request, const TransferHooks& hooks);

 private:
  // libcurl's handle, kept out of this header: no caller sees libcurl.
  struct Handle;
  explicit Session(std::unique_ptr<Handle> handle);

  std::unique_ptr<Handle> handle_;
};

}  // namespace vh::net
