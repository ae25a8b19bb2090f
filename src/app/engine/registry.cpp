/*
 * Keeps the registry's two maps, cancel flags and active entries, each behind its own lock; every
 * function here takes the flags lock first and the entries lock second, and a lock failure is
 * returned as the answer. Removal is tied to flag ownership: an id's flag is replaced by each new
 * registration.
 */
#include "app/engine/registry.hpp"

namespace vh::engine {
namespace {

// True only while `id` is registered and its stored flag equals the caller's; after a newer
// registration for the same id, an older caller gets false.
bool holds_own_flag(const CancelFlagMap& flags, const std::string& id, const CancelFlag& flag) {
  auto it = flags.find(id);
  return it != flags.end() && it->second == flag;
}

}  // namespace

Status register_download(AppState& state, const std::string& id, const CancelFlag& flag) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return flags.failure();
  auto downloads = state.active_downloads.lock();
  if (!downloads) return downloads.failure();
  // On refusal nothing is stored, so the running call's flag stays in place.
  if (downloads.value()->count(id) != 0) return fail(kDownloadAlreadyRunning);
  (*flags.value())[id] = flag;
  (*downloads.value())[id] = ActiveDownload{id, DownloadStatus::Downloading, 0, 0, 0.0f};
  return {};
}

Status register_extraction(AppState& state, const std::string& id, const CancelFlag& flag) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return flags.failure();
  (*flags.value())[id] = flag;
  auto downloads = state.active_downloads.lock();
  if (!downloads) return downloads.failure();
  auto& map = *downloads.value();
  if (auto it = map.find(id); it != map.end()) {
    it->second.status = DownloadStatus::Extracting;
    it->second.percentage = 0.0f;
  } else {
    map.emplace(id, ActiveDownload{id, DownloadStatus::Extracting, 0, 0, 0.0f});
  }
  return {};
}

Status withdraw(AppState& state, const std::string& id, const CancelFlag& flag) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return flags.failure();
  // Not the caller's registration: success, with neither map touched.
  if (!holds_own_flag(*flags.value(), id, flag)) return {};
  flags.value()->erase(id);
  auto downloads = state.active_downloads.lock();
  if (!downloads) return downloads.failure();
  downloads.value()->erase(id);
  return {};
}

Status release_flag(AppState& state, const std::string& id, const CancelFlag& flag) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return flags.failure();
  if (holds_own_flag(*flags.value(), id, flag)) flags.value()->erase(id);
  return {};
}

}  // namespace vh::engine
