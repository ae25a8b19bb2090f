#include "net/session.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <utility>

#include "net/curl.hpp"
#include "net/request_header.hpp"

namespace vh::net {
namespace {

using Clock = std::chrono::steady_clock;

// How a transfer ended so far: the final head once it arrived, and the first reason it stopped.
struct Outcome {
  std::optional<ResponseHead> head;
  std::optional<TransferError> error;
};

// Everything the callbacks of one hop touch. The first decision to end the transfer stands:
// libcurl may still call once more after a callback stopped it.
struct Hop {
  CURL* easy = nullptr;
  const Request* request = nullptr;
  const TransferHooks* hooks = nullptr;
  Outcome* outcome = nullptr;
  const Url* url = nullptr;
  long redirects_followed = 0;
  Clock::time_point* last_received = nullptr;

  HeadParser parser;
  bool final_head = false;  // the final response's head has been handed over
  bool ended = false;       // a callback ended the transfer
  std::uint64_t received = 0;
  // A redirect answer whose Location is followed once this hop is done.
  long redirect_status = 0;
  std::optional<std::string> redirect_location;

  bool end() {
    ended = true;
    return false;
  }

  bool stop(Failure failure) {
    outcome->error = stopped_by(std::move(failure));
    return end();
  }

  // Hands the final response's head to the caller. False ends the transfer.
  bool deliver_head(long status) {
    final_head = true;
    ResponseHead head = parser.block();
    head.status = status;
    head.url = url->text();
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      head.body_length = static_cast<std::uint64_t>(length);
    }
    outcome->head = head;
    if (hooks->on_head) {
      auto wanted = hooks->on_head(head);
      if (!wanted) return stop(wanted.failure());
      if (!wanted.value()) return end();
    }
    const auto& limit = request->body_limit;
    if (limit && head.content_length && *head.content_length > limit->max_bytes) {
      return stop(fail(limit->refusal));
    }
    return true;
  }

  bool on_header_line(std::string_view line) {
    *last_received = Clock::now();
    // Trailers of a chunked body arrive here too, after the final head: they are not a head.
    if (final_head || !parser.take(line)) return true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim answer, or a proxy's answer to CONNECT (status 0): the real head follows.
    if (status < 200) return true;
    const RedirectPolicy& policy = request->redirects;
    if (auto location = parser.block().location(); location && is_redirect_status(status)) {
      if (redirects_followed < policy.max_redirects) {
        redirect_status = status;
        redirect_location = std::move(location);
        return true;
      }
      if (policy.fail_past_limit) {
        outcome->error = TransferError{ErrorKind::kRedirect, request->url.written(),
                                       too_many_redirects_reason(policy.max_redirects)};
        return end();
      }
    }
    return deliver_head(status);
  }

  bool on_body(std::string_view chunk) {
    *last_received = Clock::now();
    if (redirect_location) return true;  // a redirect answer's own body is dropped
    if (!final_head) {
      // A head that ended without its empty line reaching us: it is complete all the same.
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      if (!deliver_head(status)) return false;
    }
    if (const auto& limit = request->body_limit;
        limit && chunk.size() > limit->max_bytes - received) {
      return stop(fail(limit->refusal));
    }
    received += chunk.size();
    if (hooks->on_chunk) {
      if (auto taken = hooks->on_chunk(chunk); !taken) return stop(taken.failure());
    }
    return true;
  }

  bool on_tick() {
    if (hooks->on_tick) {
      if (auto going = hooks->on_tick(); !going) return stop(going.failure());
    }
    const auto idle = request->limits.idle_timeout;
    if (idle.count() > 0 && Clock::now() - *last_received >= idle) {
      // The client's words for a read time-out: before the head the request failed, after it
      // the body did.
      outcome->error =
          TransferError{final_head ? ErrorKind::kDecode : ErrorKind::kSend, request->url.written(),
                        curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)};
      return end();
    }
    return true;
  }
};

// libcurl is C: nothing may unwind through it. This is the one place where the callbacks' work
// runs; an exception ends the transfer and is reported as such.
template <typename Work>
bool guarded(Hop& hop, Work work) noexcept {
  if (hop.ended) return false;
  try {
    return work();
  } catch (const std::exception& error) {
    try {
      hop.outcome->error = TransferError{ErrorKind::kThrown, {}, std::string(error.what())};
    } catch (...) {
      hop.outcome->error = TransferError{ErrorKind::kThrownUnknown, {}, {}};
    }
  } catch (...) {
    hop.outcome->error = TransferError{ErrorKind::kThrownUnknown, {}, {}};
  }
  return hop.end();
}

size_t header_callback(char* data, size_t size, size_t count, void* user) noexcept {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  // Anything but the full count ends the transfer.
  return guarded(hop, [&] { return hop.on_header_line(std::string_view(data, length)); }) ? length
                                                                                          : 0;
}

size_t body_callback(char* data, size_t size, size_t count, void* user) noexcept {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  return guarded(hop, [&] { return hop.on_body(std::string_view(data, length)); }) ? length : 0;
}

int tick_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto& hop = *static_cast<Hop*>(user);
  // Any answer but zero aborts the transfer.
  return guarded(hop, [&] { return hop.on_tick(); }) ? 0 : 1;
}

// The request line's method and body for one hop.
void set_method(CURL* easy, const std::string& method,
                const std::optional<std::vector<std::uint8_t>>& body) {
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || body) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
  }
}

long as_curl_milliseconds(std::chrono::milliseconds value) {
  return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(
      value.count(), 0, std::numeric_limits<long>::max()));
}

// Every option of one hop. All are set each time: the handle keeps what an earlier hop set.
void set_hop_options(CURL* easy, const Request& request, const HopRequest& sent, const Url& url,
                     Clock::time_point started, const CurlSlist& header_list, char* error_buffer) {
  static const std::optional<std::vector<std::uint8_t>> kNoBody;
  curl_easy_setopt(easy, CURLOPT_URL, url.text().c_str());
  set_method(easy, sent.method, sent.keeps_body ? request.body : kNoBody);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(easy, CURLOPT_USERAGENT,
                   request.user_agent ? request.user_agent->c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : nullptr);
  // Redirects are followed by Session::run, hop by hop, so that each target passes the policy.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // libcurl's own default request headers are "Accept: */*" and no User-Agent; no content coding
  // is asked for, so the body arrives exactly as the server sends it.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  if (request.receive_buffer_bytes > 0) {
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, request.receive_buffer_bytes);
  }
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   as_curl_milliseconds(request.limits.connect_timeout));
  long total_ms = 0;
  if (request.limits.total_timeout.count() > 0) {
    // One limit for the whole chain: each hop gets what is left of it.
    const auto left = request.limits.total_timeout -
                      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    total_ms = std::max(1L, as_curl_milliseconds(left));
  }
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, body_callback);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, tick_callback);
}

}  // namespace

struct Session::Handle {
  CurlEasy easy;
};

Session::Session(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

Result<Session> Session::open() {
  auto easy = make_curl_easy();
  if (!easy) return easy.failure();
  return Session(std::make_unique<Handle>(Handle{std::move(easy.value())}));
}

TransferResult Session::run(const Request& request, const TransferHooks& hooks) {
  for (const auto& [name, value] : request.headers) {
    if (auto checked = check_request_header(name, value); !checked) {
      return stopped_by(checked.failure());
    }
  }
  Outcome outcome;
  // Once the transfer is over: its one error, or the response.
  auto answer = [&outcome, &request]() -> TransferResult {
    if (outcome.error) return std::move(*outcome.error);
    if (!outcome.head) return TransferError{ErrorKind::kSend, request.url.written(), "no response"};
    return Response{std::move(*outcome.head)};
  };
  CURL* easy = handle_->easy.get();
  const Clock::time_point started = Clock::now();
  Clock::time_point last_received = started;

  Url url = request.url;
  HopRequest sent{request.method, true, request.headers};
  for (long followed = 0;; ++followed) {
    Hop hop;
    hop.easy = easy;
    hop.request = &request;
    hop.hooks = &hooks;
    hop.outcome = &outcome;
    hop.url = &url;
    hop.redirects_followed = followed;
    hop.last_received = &last_received;

    CurlSlist header_list;
    for (const auto& [name, value] : sent.headers) {
      // "Name:" alone would remove libcurl's own header of that name; "Name;" sends it empty.
      append_header(header_list, value.empty() ? name + ";" : name + ": " + value);
    }
    char error_buffer[CURL_ERROR_SIZE] = {};
    set_hop_options(easy, request, sent, url, started, header_list, error_buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);

    const CURLcode code = curl_easy_perform(easy);
    // The buffer and the list live in this loop turn only.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    if (hop.ended) return answer();
    if (code != CURLE_OK) {
      return transfer_error(code, error_buffer, hop.final_head, request.url.written());
    }
    if (hop.redirect_location) {
      HopDecision decision =
          decide_hop(request.redirects, url, *hop.redirect_location, request.url.written());
      if (decision.refused) return stopped_by(std::move(*decision.refused));
      if (decision.error) return std::move(*decision.error);
      sent = request_after_redirect(hop.redirect_status, url, *decision.next, std::move(sent));
      url = std::move(*decision.next);
      continue;
    }
    if (!hop.final_head) {
      // No empty line ended the head and no body came: the head is complete all the same.
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      guarded(hop, [&] { return hop.deliver_head(status); });
    }
    return answer();
  }
}

}  // namespace vh::net
