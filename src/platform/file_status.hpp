#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "platform/unique_fd.hpp"

namespace vh::platform {

enum class FileType { Regular, Directory, Symlink, Other };

// What the system says of one file. Fields a system does not keep are 0 (Windows keeps no mode,
// owners, special device or blocks; its device is the volume's serial number and its inode the
// file's index on the volume).
struct FileStatus {
  FileType type = FileType::Other;
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;  // since 1970, in milliseconds
  std::int64_t accessed_ms = 0;
  bool owner_can_write = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;  // the type and permission bits together
  std::uint64_t link_count = 0;
  std::uint32_t user = 0;
  std::uint32_t group = 0;
  std::uint64_t special_device = 0;
  std::uint64_t block_size = 0;
  std::uint64_t blocks = 0;
};

enum class Links { Follow, DoNotFollow };

// The status of the file at `path`: with Links::DoNotFollow a link describes itself.
Result<FileStatus> file_status(const std::filesystem::path& path, Links links);

// Which file a name stands for, so that a later look can tell whether it is still the same file.
// (The device and inode here; the volume's serial number and the file's index on Windows.)
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(NativeFile file);
// The identity of the name itself: a link is not followed.
std::optional<FileIdentity> identity_at(const std::filesystem::path& path);

}  // namespace vh::platform
