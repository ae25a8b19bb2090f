#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include "lib/poisonable_mutex.hpp"
#include "lib/records.hpp"

namespace vh {

// True once a cancel has been asked for; never set back. One reference is held by the registry,
// one by the running job.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag make_cancel_flag() {
  return std::make_shared<std::atomic<bool>>(false);
}

using CancelFlagMap = std::unordered_map<std::string, CancelFlag>;
using ActiveDownloadMap = std::unordered_map<std::string, ActiveDownload>;

// The registry of running work, keyed by game id. Lock order: cancel_flags first, then
// active_downloads, released in reverse; no lock is held across I/O or an event emission.
struct AppState {
  PoisonableMutex<CancelFlagMap> cancel_flags;
  PoisonableMutex<ActiveDownloadMap> active_downloads;
};

}  // namespace vh
