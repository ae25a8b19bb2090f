#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

// The components of a '/'-separated path taken from an archive, to be joined below the folder it
// is unpacked into. Empty segments and "." name nothing and are dropped; a ".." anywhere could
// climb out of that folder, so the whole path is refused (nullopt). A leading '/' is an empty
// segment like any other: a caller that refuses rooted paths checks for it itself. Purely
// lexical: links on the way are the unpacker's to check.
std::optional<std::vector<std::string>> contained_path_components(std::string_view path);

// The same components as views into `path`, put into `components` (cleared first), so that a
// caller splitting many paths allocates nothing once the vector has grown. False, with
// `components` empty, when a ".." refuses the path.
bool split_contained_path(std::string_view path, std::vector<std::string_view>& components);

}  // namespace vh
