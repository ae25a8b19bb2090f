#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "net/response_head.hpp"
#include "net/transfer_error.hpp"
#include "net/url.hpp"

namespace vh::net {

// How many redirects in a row a transfer follows unless its caller says otherwise.
inline constexpr long kMaxRedirects = 10;

// Which redirects a transfer follows. Every hop is checked before it is requested.
struct RedirectPolicy {
  long max_redirects = kMaxRedirects;
  // Past the limit the transfer fails with "error following redirect" (true), or the redirect
  // answer itself becomes the final response (false).
  bool fail_past_limit = true;
  // The schemes a redirect may lead to.
  std::vector<std::string> schemes{"http", "https"};
  // Checks a hop before it is followed and answers the address to request; its failure ends the
  // transfer with that failure. It is given the Location resolved against the current address
  // as the server wrote it (nothing encoded), or the Location itself when that cannot be done.
  // Without a check, the target is read as libcurl follows a redirect.
  std::function<Result<Url>(const std::string& target)> check_hop;
};

// 301, 302, 303, 307 and 308: the answers whose Location is followed.
bool is_redirect_status(long status);

// What the next hop sends. 303 turns every method but HEAD into GET, 301 and 302 turn POST into
// GET, and each of these drops the body. Credentials meant for one server (Authorization,
// Cookie) are not handed to another.
struct HopRequest {
  std::string method;
  bool keeps_body = true;
  HeaderList headers;
};
HopRequest request_after_redirect(long status, const Url& from, const Url& to, HopRequest sent);

// The next hop after a redirect answer from `current` with `location`, or why it is not taken.
struct HopDecision {
  std::optional<Url> next;             // the address to request
  std::optional<Failure> refused;      // the policy's check refused it, in its own words
  std::optional<TransferError> error;  // the client cannot follow it (named by `first_url`)
};
HopDecision decide_hop(const RedirectPolicy& policy, const Url& current,
                       const std::string& location, const std::string& first_url);

// libcurl's words for a chain that goes on past the limit.
std::string too_many_redirects_reason(long max_redirects);

}  // namespace vh::net
