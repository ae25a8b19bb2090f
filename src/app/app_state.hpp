#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/config/records.hpp"
#include "app/poisonable_mutex.hpp"
#include "base/result.hpp"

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

// Raises the game's cancel flag and drops its progress record (lock order: flags, then records).
Status cancel_action(AppState& state, const std::string& id);

// A copy of every progress record, taken under the lock.
Result<std::vector<ActiveDownload>> get_active_downloads(AppState& state);

}  // namespace vh
