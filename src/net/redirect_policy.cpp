/*
 * Decides how an HTTP redirect is followed: which statuses count, how the next request changes,
 * and whether the Location is admitted. decide_hop resolves the Location against the current URL
 * through libcurl's URL API, then either hands it to the policy's own check or parses it itself,
 * and finally refuses schemes outside the policy's list. request_after_redirect rewrites the
 * method, the body and the credential headers for the hop.
 */
#include "net/redirect_policy.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "net/curl.hpp"

namespace vh::net {
namespace {

// Header names are compared after ASCII lowercasing.
bool names_credentials(const std::string& name) {
  const std::string lower = ascii_lower(name);
  return lower == "authorization" || lower == "cookie";
}

// The Location resolved against `base`, or libcurl's words for why it cannot be.
Result<std::string> resolve(const Url& base, const std::string& location, unsigned int flags) {
  CurlUrl handle(curl_url());
  if (!handle) return fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  CURLUcode code =
      curl_url_set(handle.get(), CURLUPART_URL, base.text().c_str(), CURLU_NON_SUPPORT_SCHEME);
  // The second set resolves a relative Location against the base; it runs only if the base parsed.
  if (code == CURLUE_OK) code = curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), flags);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  auto whole = url_part(handle.get(), CURLUPART_URL);
  if (!whole) return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  return std::move(*whole);
}

TransferError cannot_follow(const std::string& first_url, std::string reason) {
  return TransferError{ErrorKind::kBuilder, first_url, std::move(reason)};
}

}  // namespace

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HopRequest request_after_redirect(long status, const Url& from, const Url& to, HopRequest sent) {
  // Example: a POST answered by 302 becomes a GET without a body; a HEAD answered by 303 stays
  // HEAD but still drops its body; 307 and 308 keep both method and body.
  if (status == 303 || ((status == 301 || status == 302) && sent.method == "POST")) {
    if (sent.method != "HEAD") sent.method = "GET";
    sent.keeps_body = false;
  }
  // Moving to another authority drops Authorization and Cookie so those credentials do not travel
  // to it.
  if (from.authority() != to.authority())
    std::erase_if(sent.headers, [](const auto& header) { return names_credentials(header.first); });
  return sent;
}

HopDecision decide_hop(const RedirectPolicy& policy, const Url& current,
                       const std::string& location, const std::string& first_url) {
  HopDecision decision;
  Url next;
  if (policy.check_hop) {
    // As the server wrote it: an encoding step must not turn a refused address into an
    // admitted one.
    auto written = resolve(current, location, CURLU_NON_SUPPORT_SCHEME);
    // If resolving fails, the raw Location is checked instead, so the policy still decides.
    auto checked = policy.check_hop(written ? written.value() : location);
    if (!checked) {
      decision.refused = checked.failure();
      return decision;
    }
    next = std::move(checked.value());
  } else {
    // As libcurl follows a redirect: spaces and bytes beyond ASCII are percent-encoded.
    auto followed = resolve(current, location, CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    if (!followed) {
      decision.error = cannot_follow(
          first_url, "The redirect target URL could not be parsed: " + followed.error());
      return decision;
    }
    auto parsed = Url::parse(followed.value());
    if (!parsed) {
      decision.error = cannot_follow(first_url, parsed.error());
      return decision;
    }
    next = std::move(parsed.value());
  }
  // Applies to both branches, so a URL admitted by check_hop is still refused unless its scheme is
  // listed.
  if (std::find(policy.schemes.begin(), policy.schemes.end(), next.scheme()) ==
      policy.schemes.end()) {
    decision.error = cannot_follow(
        first_url, "Protocol \"" + next.scheme() + "\" not supported or disabled in libcurl");
    return decision;
  }
  decision.next = std::move(next);
  return decision;
}

std::string too_many_redirects_reason(long max_redirects) {
  return "Maximum (" + std::to_string(max_redirects) + ") redirects followed";
}

}  // namespace vh::net
