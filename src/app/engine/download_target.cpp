#include "app/engine/download_target.hpp"

#include <mutex>

#include "platform/file_io.hpp"

namespace vh::engine {
namespace {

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
  // A fresh file, never the one standing there: a call still writing to that one keeps it.
  auto file = platform::replace_with_new_file(path);
  if (!file) return file.failure();
  fd_ = std::move(file.value());
  identity_ = platform::identity_of(fd_.get());
  return true;
}

Status DownloadTarget::write_all(const char* data, std::size_t size) {
  return platform::write_all(fd_.get(), std::string_view(data, size));
}

void DownloadTarget::remove(const std::string& path) {
  if (!identity_) return;
  std::lock_guard<std::mutex> lock(files_lock());
  if (platform::identity_at(path) == identity_) {
    (void)platform::remove_file(path);  // gone already is as good
  }
  identity_.reset();
}

void DownloadTarget::close() {
  fd_.reset();
}

}  // namespace vh::engine
