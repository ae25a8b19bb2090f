#pragma once

#include <functional>
#include <string>

#include "base/result.hpp"
#include "lib/app_state.hpp"
#include "lib/engine/transfer_limits.hpp"
#include "lib/records.hpp"

namespace vh::engine {

// Sends one "download-progress" event; its failure is logged and the download goes on.
using DownloadProgressSink = std::function<Status(const DownloadProgress&)>;

// Streams `url` into the file at `path`, reporting every chunk. Answers the success text or the
// error text; the registry of `id` is kept as the download command defines it. `limits` ends a
// transfer whose server stops answering (tests pass short ones).
Result<std::string> download_file(AppState& state, const DownloadProgressSink& emit,
                                  const std::string& id, const std::string& url,
                                  const std::string& path, const TransferLimits& limits = {});

}  // namespace vh::engine
