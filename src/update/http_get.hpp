#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "net/response_head.hpp"
#include "net/session.hpp"

namespace vh::update {

// What a page call may add to the updater's requests.
struct RequestOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> proxy;
};

// The options from a call's headers, timeout and proxy. Names and values go on the wire as they
// are, so each header is checked as the HTTP plug-in checks its own.
Result<RequestOptions> request_options(
    const std::vector<std::pair<std::string, std::string>>& headers,
    std::optional<std::uint64_t> timeout, std::optional<std::string> proxy);

struct HttpGet {
  std::string url;
  RequestOptions options;
  std::string accept;  // sent unless the options' headers name Accept
  std::string user_agent;
  std::optional<net::BodyLimit> body_limit;
};

// Decides, once the final response's headers are in, whether its body is read: true reads it,
// false ends the request quietly, a failure ends it with that failure.
using HeadDecision = std::function<Result<bool>(const net::ResponseHead&)>;
// Takes each received piece of the body; a failure stops the transfer at once.
using ChunkSink = std::function<Status(std::span<const std::uint8_t>)>;

// One GET request, following redirects (never from https to anything else). A failure before
// the response is "error sending request for url (<url>): <reason>"; one while the body arrives
// is "error reading response body: <reason>".
Result<net::ResponseHead> http_get(const HttpGet& request, const HeadDecision& decide,
                                   const ChunkSink& on_chunk);

}  // namespace vh::update
