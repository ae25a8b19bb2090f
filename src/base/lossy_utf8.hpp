#pragma once

#include <string>
#include <string_view>

namespace vh {

// The text of bytes that should be UTF-8, as shown to the page: each longest invalid prefix of a
// sequence becomes one U+FFFD, as the JSON writer's replacing mode does.
std::string lossy_utf8(std::string_view bytes);
// The same into `text`, whose room is reused.
void lossy_utf8_into(std::string_view bytes, std::string& text);

}  // namespace vh
