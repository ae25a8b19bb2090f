#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "lib/app_state.hpp"
#include "lib/records.hpp"

namespace vh {

// Raises the game's cancel flag and drops its progress record (lock order: flags, then records).
Status cancel_action(AppState& state, const std::string& id);

// A copy of every progress record, taken under the lock.
Result<std::vector<ActiveDownload>> get_active_downloads(AppState& state);

// Shows the folder in the desktop's file manager.
Status open_directory(const std::string& path);

// Removes the game's folder exactly as named, never through a link; "Chemin vide" when blank.
Status delete_directory(const std::string& path);

// Empty, or only Unicode White_Space characters.
bool is_blank(std::string_view text);

}  // namespace vh
