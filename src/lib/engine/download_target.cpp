#include "lib/engine/download_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/system_error.hpp"

namespace vh::engine {
namespace {

// Another program may put something at the path between our unlink and our create.
constexpr int kCreateAttempts = 4;

// Serialises creating and removing download files across all calls: a check of identity and
// the unlink that follows it must not interleave with another call's replacement of the path.
std::mutex& files_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

Result<bool> DownloadTarget::create(const std::string& path, const std::atomic<bool>& abandoned) {
  std::lock_guard<std::mutex> lock(files_lock());
  if (abandoned.load()) return false;
  close();
  identity_.reset();
  for (int attempt = 1;; ++attempt) {
    // A fresh inode, never the one standing there: a call still writing to that one keeps it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return fail(platform::last_system_error_text());
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST || attempt == kCreateAttempts) {
      return fail(platform::last_system_error_text());
    }
  }
  struct stat info {};
  if (::fstat(fd_, &info) == 0) identity_ = Identity{info.st_dev, info.st_ino};
  return true;
}

Status DownloadTarget::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(platform::last_system_error_text());
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

void DownloadTarget::remove(const std::string& path) {
  if (!identity_) return;
  std::lock_guard<std::mutex> lock(files_lock());
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && info.st_dev == identity_->device &&
      info.st_ino == identity_->inode) {
    ::unlink(path.c_str());
  }
  identity_.reset();
}

void DownloadTarget::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vh::engine
