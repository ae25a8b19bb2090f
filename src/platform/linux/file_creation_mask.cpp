#include "platform/file_creation_mask.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace vh::platform {
namespace {

// The "Umask:" line of /proc/self/status (Linux 4.7 and later): the only way to read the mask
// without setting it, which would change it for every thread for a moment.
std::optional<unsigned> mask_from_proc() {
  const UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!status) return std::nullopt;
  // The line comes early; the whole file is a few KiB.
  char buffer[8192];
  std::size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t got = ::read(status.get(), buffer + size, sizeof buffer - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  const std::string_view text(buffer, size);
  constexpr std::string_view kKey = "\nUmask:";
  const std::size_t at = text.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t pos = at + kKey.size();
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  unsigned mask = 0;
  std::size_t digits = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '7' && digits < 4; ++pos, ++digits) {
    mask = mask * 8 + static_cast<unsigned>(text[pos] - '0');
  }
  if (digits == 0) return std::nullopt;
  return mask & 0777;
}

// Without /proc the mask is read once, before main, while the process has only one thread:
// setting and restoring it is safe then and only then.
unsigned mask_at_start_up() {
  if (auto mask = mask_from_proc()) return *mask;
  const mode_t previous = ::umask(022);
  ::umask(previous);
  return static_cast<unsigned>(previous) & 0777;
}

const unsigned start_up_mask = mask_at_start_up();

}  // namespace

unsigned file_creation_mask() {
  if (auto mask = mask_from_proc()) return *mask;
  return start_up_mask;
}

}  // namespace vh::platform
