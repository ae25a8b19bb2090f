#pragma once

#include <functional>
#include <string>

#include "app/app_state.hpp"
#include "app/config/records.hpp"
#include "base/result.hpp"
#include "net/transfer_limits.hpp"

namespace vh::engine {

// Sends one "download-progress" event; its failure is logged and the download goes on.
using DownloadProgressSink = std::function<Status(const DownloadProgress&)>;

// How long a download waits on a server that does not answer: a connection within 30 s, and
// something, head or body, at least every 60 s. No limit bounds a slow but steady download.
inline constexpr net::TransferLimits kDownloadLimits{.connect_timeout = std::chrono::seconds(30),
                                                     .idle_timeout = std::chrono::seconds(60)};

// Streams `url` into the file at `path`, reporting every chunk. Answers the success text or the
// error text; the registry of `id` is kept as the download command defines it. `limits` ends a
// transfer whose server stops answering (tests pass short ones).
Result<std::string> download_file(AppState& state, const DownloadProgressSink& emit,
                                  const std::string& id, const std::string& url,
                                  const std::string& path,
                                  const net::TransferLimits& limits = kDownloadLimits);

}  // namespace vh::engine
