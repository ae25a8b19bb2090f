/*
 * Reads a file's metadata through stat or lstat and copies it into the platform-neutral
 * FileStatus, with times turned into milliseconds since 1970. identity_of and identity_at reduce
 * the same data to the device and inode pair, from an open descriptor or from a path whose last
 * link is not followed, so callers can tell whether two names reach one file.
 */
#include "platform/file_status.hpp"

#include <sys/stat.h>

#include "platform/linux/file_type.hpp"
#include "platform/system_error.hpp"

namespace vh::platform {
namespace {

std::int64_t milliseconds(const struct timespec& time) {
  // Nanoseconds below a millisecond are dropped by integer division: 5 s and 999999999 ns give
  // 5999 ms.
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

}  // namespace

Result<FileStatus> file_status(const std::filesystem::path& path, Links links) {
  struct stat info {};
  // Follow reports what a link points to; otherwise lstat reports the link itself, so the type can
  // come out as Symlink.
  const int result =
      links == Links::Follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return fail(last_system_error_text());
  FileStatus status;
  status.type = file_type_of(info.st_mode);
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.modified_ms = milliseconds(info.st_mtim);
  status.accessed_ms = milliseconds(info.st_atim);
  status.owner_can_write = (info.st_mode & S_IWUSR) != 0;
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.inode = static_cast<std::uint64_t>(info.st_ino);
  status.mode = static_cast<std::uint32_t>(info.st_mode);
  status.link_count = static_cast<std::uint64_t>(info.st_nlink);
  status.user = info.st_uid;
  status.group = info.st_gid;
  status.special_device = static_cast<std::uint64_t>(info.st_rdev);
  status.block_size = static_cast<std::uint64_t>(info.st_blksize);
  status.blocks = static_cast<std::uint64_t>(info.st_blocks);
  return status;
}

std::optional<FileIdentity> identity_of(NativeFile fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace vh::platform
