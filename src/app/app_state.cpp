/*
 * Cancels a game's running job and copies out the progress records, each under the registry's
 * locks. cancel_action takes cancel_flags first and keeps it while it takes active_downloads.
 * Either function returns the lock's failure as soon as a lock cannot be taken.
 */
#include "app/app_state.hpp"

namespace vh {

Status cancel_action(AppState& state, const std::string& id) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return flags.failure();
  // An empty map skips the lookup. The progress record below is still erased, whether or not a
  // flag existed for the id.
  if (!flags.value()->empty()) {
    const auto found = flags.value()->find(id);
    // The job reads the flag without a lock; nothing else is published through it.
    if (found != flags.value()->end()) found->second->store(true, std::memory_order_release);
  }
  // The flags lock is still held here, because `flags` lives until the return. This keeps the
  // declared order: flags first, then records.
  auto downloads = state.active_downloads.lock();
  if (!downloads) return downloads.failure();
  downloads.value()->erase(id);
  return {};
}

Result<std::vector<ActiveDownload>> get_active_downloads(AppState& state) {
  auto downloads = state.active_downloads.lock();
  if (!downloads) return downloads.failure();
  std::vector<ActiveDownload> copies;
  copies.reserve(downloads.value()->size());
  // Each record is copied under the lock, so the caller can write them out after the lock is
  // released.
  for (const auto& [id, download] : *downloads.value()) copies.push_back(download);
  return copies;
}

}  // namespace vh
