/*
 * Checks whether a path is blank and hands folder actions to the platform layer. delete_directory
 * refuses an empty or whitespace-only path before anything is removed. open_directory passes its
 * path straight through.
 */
#include "app/commands/folder_commands.hpp"

#include "base/utf8.hpp"
#include "platform/file_manager.hpp"
#include "platform/remove_tree.hpp"

namespace vh {
namespace {

constexpr char kBlankPathMessage[] = "Chemin vide";

// Covers the Unicode White_Space set: tab through carriage return, space, NEL, no-break space,
// ogham space, U+2000 to U+200A, the line and paragraph separators, narrow no-break space, medium
// mathematical space and ideographic space.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_blank(std::string_view text) {
  std::size_t pos = 0;
  std::uint32_t code_point = 0;
  while (pos < text.size()) {
    // Invalid UTF-8 makes the text not blank, so it reaches removal. An empty string skips the
    // loop and is blank. For example, U+00A0 followed by a space is blank.
    if (!next_code_point(text, pos, code_point) || !is_white_space(code_point)) return false;
  }
  return true;
}

Status open_directory(const std::string& path) {
  return platform::open_in_file_manager(path);
}

Status delete_directory(const std::string& path) {
  if (is_blank(path)) return fail(kBlankPathMessage);
  return platform::remove_directory_tree(path);
}

}  // namespace vh
