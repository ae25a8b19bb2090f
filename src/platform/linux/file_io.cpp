#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "platform/system_error.hpp"
#include "platform/unique_fd.hpp"

namespace vh::platform {
namespace {

constexpr int kMaxNameAttempts = 16;
// As many links in a row as the system itself follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

Failure errno_failure() {
  return fail(last_system_error_text());
}

std::string random_suffix() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    bits = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&bits));
  }
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 10; ++i) {
    suffix.push_back(kAlphabet[bits % 36]);
    bits /= 36;
  }
  return suffix;
}

// The most handed to the system per write: large writes copy into the page cache markedly slower
// than moderate ones.
constexpr std::size_t kMaxWriteSize = 128 * 1024;

// The one write loop: every byte of `bytes` at the file position, or at `offset` when one is
// given, through `write_step` when one is given.
Status write_everything(int fd, std::string_view bytes, std::optional<std::uint64_t> offset,
                        const WriteStep& write_step) {
  while (!bytes.empty()) {
    const std::size_t size = std::min(bytes.size(), kMaxWriteSize);
    long written = 0;
    if (write_step) {
      written = write_step(fd, bytes.data(), size);
    } else if (offset) {
      written = ::pwrite(fd, bytes.data(), size, static_cast<off_t>(*offset));
    } else {
      written = ::write(fd, bytes.data(), size);
    }
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    // No progress and no error: the file takes nothing more (a full device that says so late).
    if (written == 0) return fail(system_error_text(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(written));
    if (offset) *offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

Status write_through(int fd, std::string_view bytes, const WriteStep& write_step) {
  return write_everything(fd, bytes, std::nullopt, write_step);
}

// Creates a new, empty file beside `target` under a name no one else holds. Answers 0, or the
// errno of the failure.
int create_sibling(const std::filesystem::path& target, UniqueFd& out,
                   std::filesystem::path& created) {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::filesystem::path candidate = target;
    candidate += ".tmp-" + random_suffix();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.reset(fd);
      created = std::move(candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The file that `path` stands for: the end of its chain of symbolic links, so that a file kept
// elsewhere (a dotfiles folder) is updated in its own place and the link stays a link. A path
// whose end does not exist is its own answer: writing creates it there.
Result<std::filesystem::path> resolve_links(std::filesystem::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return errno_failure();
    // A link that grew meanwhile: look again.
    if (static_cast<std::size_t>(length) >= target.size()) continue;
    target.resize(static_cast<std::size_t>(length));
    const std::filesystem::path next(target);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return fail(system_error_text(ELOOP));
}

// The way left when no new file can be made beside `target` although `target` itself may be
// written: overwrite it from the start, cut it to the new length, flush. The new bytes land in
// blocks the file already holds as far as they reach, so a shorter or equal text cannot run out
// of space half-way.
Status write_in_place(const std::filesystem::path& target, std::string_view bytes,
                      const WriteStep& write_step) {
  UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (file.get() < 0) return errno_failure();
  if (auto written = write_through(file.get(), bytes, write_step); !written) return written;
  if (::ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0) return errno_failure();
  if (::fsync(file.get()) != 0) return errno_failure();
  if (file.close() != 0) return errno_failure();
  return {};
}

// Whether `target` is a regular file or nothing at all: only then is writing into it in place a
// stand-in for replacing it (a FIFO or a device would not hold the text).
bool regular_or_absent(const std::filesystem::path& target) {
  struct stat info;
  if (::stat(target.c_str(), &info) == 0) return S_ISREG(info.st_mode);
  return errno == ENOENT;
}

void sync_directory(const std::filesystem::path& directory) {
  const UniqueFd folder(
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  ::fsync(folder.get());  // best effort: the rename is done; this only hastens its way to the disk
}

}  // namespace

Result<bool> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto opened = open_for_reading(from);
  if (!opened) return opened.failure();
  const UniqueFd source = std::move(opened.value());
  UniqueFd copy(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (copy.get() < 0) {
    if (errno == EEXIST) return false;
    return errno_failure();
  }
  auto give_up = [&](Failure failure) -> Result<bool> {
    ::unlink(to.c_str());
    return failure;
  };
  char buffer[64 * 1024];
  for (;;) {
    const auto count = read_some(source.get(), buffer, sizeof buffer);
    if (!count) return give_up(count.failure());
    if (count.value() == 0) break;
    if (auto written = write_all(copy.get(), std::string_view(buffer, count.value())); !written) {
      return give_up(written.failure());
    }
  }
  if (::fsync(copy.get()) != 0) return give_up(errno_failure());
  if (copy.close() != 0) return give_up(errno_failure());
  return true;
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               const WriteStep& write_step) {
  const auto target = resolve_links(path);
  if (!target) return target.failure();
  UniqueFd file;
  std::filesystem::path temp;
  if (const int error = create_sibling(target.value(), file, temp); error != 0) {
    // A folder that lets no new file be made (its permissions, a bind of the file alone) can
    // still hold a file that may be written.
    if ((error == EACCES || error == EPERM) && regular_or_absent(target.value())) {
      return write_in_place(target.value(), bytes, write_step);
    }
    return fail(system_error_text(error));
  }
  auto give_up = [&](Failure failure) -> Status {
    ::unlink(temp.c_str());
    return failure;
  };
  // Keep the permissions the old file had.
  struct stat old_info;
  if (::stat(target->c_str(), &old_info) == 0 && S_ISREG(old_info.st_mode)) {
    ::fchmod(file.get(), old_info.st_mode & 0777);
  }
  if (auto written = write_through(file.get(), bytes, write_step); !written) {
    return give_up(written.failure());
  }
  if (::fsync(file.get()) != 0) return give_up(errno_failure());
  if (file.close() != 0) return give_up(errno_failure());
  if (::rename(temp.c_str(), target->c_str()) != 0) return give_up(errno_failure());
  sync_directory(target->parent_path());
  return {};
}

Result<UniqueFd> open_for_reading(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return errno_failure();
  return file;
}

Result<UniqueFd> create_new_file(const std::filesystem::path& path, unsigned permissions) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       static_cast<mode_t>(permissions)));
  if (!file) return errno_failure();
  return file;
}

Result<UniqueFd> create_or_truncate_file(const std::filesystem::path& path, unsigned permissions) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                       static_cast<mode_t>(permissions)));
  if (!file) return errno_failure();
  return file;
}

Result<UniqueFd> replace_with_new_file(const std::filesystem::path& path) {
  // Another program may put something at the path between our unlink and our create.
  constexpr int kCreateAttempts = 4;
  for (int attempt = 1;; ++attempt) {
    // A fresh inode, never the one standing there: whoever still writes to that one keeps it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno_failure();
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file) return file;
    if (errno != EEXIST || attempt == kCreateAttempts) return errno_failure();
  }
}

Result<std::size_t> read_some(NativeFile fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return errno_failure();
  }
}

Status write_all(NativeFile fd, std::string_view bytes) {
  return write_everything(fd, bytes, std::nullopt, {});
}

Status write_all_at(NativeFile fd, std::string_view bytes, std::uint64_t offset) {
  return write_everything(fd, bytes, offset, {});
}

Result<std::uint64_t> file_size(NativeFile fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno_failure();
  return static_cast<std::uint64_t>(info.st_size);
}

Status resize_file(NativeFile fd, std::uint64_t size) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return errno_failure();
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return errno_failure();
  return {};
}

Status set_permissions(const std::filesystem::path& path, unsigned permissions) {
  if (::chmod(path.c_str(), static_cast<mode_t>(permissions)) != 0) return errno_failure();
  return {};
}

}  // namespace vh::platform
