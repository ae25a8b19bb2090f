// Whole-file and bounded reads, the same on every system: built on the platform's own open and
// read calls.
#include <algorithm>
#include <limits>

#include "platform/file_io.hpp"

namespace vh::platform {

Result<std::string> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes) {
  auto opened = open_for_reading(path);
  if (!opened) return opened.failure();
  const UniqueFd file = std::move(opened.value());
  std::string content;
  char buffer[64 * 1024];
  while (content.size() < max_bytes) {
    const std::size_t wanted = std::min(sizeof buffer, max_bytes - content.size());
    const auto count = read_some(file.get(), buffer, wanted);
    if (!count) return count.failure();
    if (count.value() == 0) break;
    content.append(buffer, count.value());
  }
  return content;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  return read_file_prefix(path, std::numeric_limits<std::size_t>::max());
}

}  // namespace vh::platform
