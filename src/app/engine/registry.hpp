#pragma once

// The engine's operations on the registry of running work. Both commands pair a flag with an
// entry; a job only ever removes the pair that it registered itself, so an older call for an id
// can never clear a newer call's registration.

#include <string>

#include "app/app_state.hpp"
#include "base/result.hpp"

namespace vh::engine {

inline constexpr char kDownloadAlreadyRunning[] = "Un téléchargement est déjà en cours pour ce jeu";

// Refuses when an entry for `id` exists; otherwise registers `flag` and a fresh Downloading entry.
// Check and registration happen under both locks, so two overlapping calls cannot both pass.
Status register_download(AppState& state, const std::string& id, const CancelFlag& flag);

// Registers `flag` and turns the entry into Extracting at 0 % (counts kept), or creates one.
Status register_extraction(AppState& state, const std::string& id, const CancelFlag& flag);

// Removes the flag and the entry of `id`, but only while the registered flag is `flag`.
Status withdraw(AppState& state, const std::string& id, const CancelFlag& flag);

// Removes only the flag of `id`, while it is `flag` (a finished download keeps its entry).
Status release_flag(AppState& state, const std::string& id, const CancelFlag& flag);

// Applies `change` to the entry of `id` when there is one.
template <typename Change>
Status update_entry(AppState& state, const std::string& id, Change&& change) {
  auto downloads = state.active_downloads.lock();
  if (!downloads) return downloads.failure();
  auto& map = *downloads.value();
  if (auto it = map.find(id); it != map.end()) change(it->second);
  return {};
}

}  // namespace vh::engine
