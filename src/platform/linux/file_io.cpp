#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/system_error.hpp"

namespace vh::platform {
namespace {

constexpr int kMaxNameAttempts = 16;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the error, which for a written file can be the write's own error.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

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

long default_write(int fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}

Status write_all(int fd, std::string_view bytes, const WriteStep& write_step) {
  while (!bytes.empty()) {
    const long written = write_step ? write_step(fd, bytes.data(), bytes.size())
                                    : default_write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (written == 0) return fail(system_error_text(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Creates a new, empty file beside `target` under a name no one else holds.
Result<std::filesystem::path> create_sibling(const std::filesystem::path& target,
                                             FileDescriptor& out) {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::filesystem::path candidate = target;
    candidate += ".tmp-" + random_suffix();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.reset(fd);
      return candidate;
    }
    if (errno != EEXIST) return errno_failure();
  }
  return fail(system_error_text(EEXIST));
}

void sync_directory(const std::filesystem::path& directory) {
  const int fd =
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename is done; this only hastens its way to the disk
  ::close(fd);
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return errno_failure();
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (count == 0) return content;
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               const WriteStep& write_step) {
  FileDescriptor file;
  auto temp = create_sibling(target, file);
  if (!temp) return temp.failure();
  auto give_up = [&](Failure failure) -> Status {
    ::unlink(temp->c_str());
    return failure;
  };
  // Keep the permissions the old file had.
  struct stat old_info;
  if (::stat(target.c_str(), &old_info) == 0 && S_ISREG(old_info.st_mode)) {
    ::fchmod(file.get(), old_info.st_mode & 0777);
  }
  if (auto written = write_all(file.get(), bytes, write_step); !written) {
    return give_up(written.failure());
  }
  if (::fsync(file.get()) != 0) return give_up(errno_failure());
  if (file.close() != 0) return give_up(errno_failure());
  if (::rename(temp->c_str(), target.c_str()) != 0) return give_up(errno_failure());
  sync_directory(target.parent_path());
  return {};
}

}  // namespace vh::platform
