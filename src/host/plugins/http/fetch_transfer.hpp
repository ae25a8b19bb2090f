#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "host/invoke.hpp"
#include "host/resource_table.hpp"
#include "host/webview.hpp"
#include "net/redirect_policy.hpp"
#include "net/response_head.hpp"
#include "net/url.hpp"

namespace vh::host::plugins {

using HeaderList = net::HeaderList;

// A request the page has built with fetch and not yet sent.
struct FetchRequest {
  std::string method;
  net::Url url;  // read strictly, already checked against the scope
  HeaderList headers;
  std::optional<std::vector<std::uint8_t>> body;
  std::optional<long> connect_timeout_ms;
  long max_redirections = net::kMaxRedirects;
  CommandScope scope;  // every redirect target must pass it too
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> sent{false};
};

// Reads fetch's clientConfig; fails with a text naming what is wrong or the refused URL.
Result<std::shared_ptr<FetchRequest>> parse_fetch_request(const Json& client_config,
                                                          const CommandScope& scope);

// The body of a sent request: filled by the transfer, drained by fetch_read_body.
class ResponseBody {
 public:
  void push(const char* data, std::size_t size);
  void finish(std::optional<std::string> error);

  // Waits for the next bytes (all that have arrived, at most `limit`); an empty vector means the
  // body has ended, and `error` then says whether it ended by a failure.
  std::vector<std::uint8_t> next(std::size_t limit, std::optional<std::string>& error);

  std::shared_ptr<std::atomic<bool>> cancelled;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> chunks_;
  bool finished_ = false;
  std::optional<std::string> error_;
};

// Sends the request on the calling (worker) thread. `reply` is answered once the final
// response's headers are in: {status, statusText, url, headers, rid}, rid naming the
// ResponseBody in the webview's resources; or rejected when no response arrives.
void run_fetch(const std::shared_ptr<FetchRequest>& request, const std::weak_ptr<Webview>& webview,
               Responder reply);

}  // namespace vh::host::plugins
