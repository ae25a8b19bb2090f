#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vh {

// Shows the folder in the desktop's file manager.
Status open_directory(const std::string& path);

// Removes the game's folder exactly as named, never through a link; "Chemin vide" when blank.
Status delete_directory(const std::string& path);

// Empty, or only Unicode White_Space characters.
bool is_blank(std::string_view text);

}  // namespace vh
