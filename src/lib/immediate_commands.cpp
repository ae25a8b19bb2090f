/*
 * Implements the commands that finish on the calling thread: raising a cancel flag and dropping
 * the progress record, copying all progress records, opening a folder, and deleting a folder after
 * rejecting a blank path. Blankness is decided by decoding the text as UTF-8, one code point at a
 * time.
 */
#include "lib/immediate_commands.hpp"

#include <atomic>

#include "base/utf8.hpp"
#include "platform/file_manager.hpp"
#include "platform/remove_tree.hpp"

namespace vh {
namespace {

constexpr char kBlankPathMessage[] = "Chemin vide";

// Unicode's White_Space code points, including NEL, no-break and ideographic spaces.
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
    // Invalid UTF-8 makes the text count as not blank, so such a path goes on to the removal.
    if (!next_code_point(text, pos, code_point) || !is_white_space(code_point)) return false;
  }
  return true;
}

Status cancel_action(AppState& state, const std::string& id) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return flags.failure();
  if (!flags.value()->empty()) {
    const auto found = flags.value()->find(id);
    // The job reads the flag without a lock; nothing else is published through it.
    if (found != flags.value()->end()) found->second->store(true, std::memory_order_release);
  }
  // The record is erased even when no flag exists for the id; an unknown id is not an error.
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
  for (const auto& [id, download] : *downloads.value()) copies.push_back(download);
  return copies;
}

Status open_directory(const std::string& path) {
  return platform::open_in_file_manager(path);
}

Status delete_directory(const std::string& path) {
  if (is_blank(path)) return fail(kBlankPathMessage);
  return platform::remove_directory_tree(path);
}

}  // namespace vh
