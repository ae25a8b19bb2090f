/*
 * Reports a path's type, size, times, writability, identity and link count from a handle opened
 * for attributes only. open_for_status serves both file_status and identity_at, and with
 * Links::DoNotFollow it reports a link as itself. Type and identity come from handle_info; the
 * rest comes from the same handle's BY_HANDLE_FILE_INFORMATION.
 */
#include "platform/file_status.hpp"

#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/windows/folder_handle.hpp"
#include "platform/windows/text.hpp"

namespace vh::platform {
namespace {

// Converts to milliseconds since 1970. kEpochOffset is the count of 100-nanosecond steps from 1601
// to 1970, and dividing by 10000 turns steps into milliseconds. Times before 1970 come out
// negative.
std::int64_t milliseconds(const FILETIME& time) {
  // 100-nanosecond steps since 1601.
  constexpr std::int64_t kEpochOffset = 116444736000000000;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - kEpochOffset) / 10000;
}

// Opened for its attributes only, whatever it is: a folder too, and with Links::DoNotFollow a
// link as itself.
UniqueFd open_for_status(const std::filesystem::path& path, Links links) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (links == Links::DoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return UniqueFd(::CreateFileW(windows::system_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr));
}

}  // namespace

Result<FileStatus> file_status(const std::filesystem::path& path, Links links) {
  const UniqueFd file = open_for_status(path, links);
  if (!file) return fail(last_system_error_text());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return fail(last_system_error_text());
  const auto kind = windows::handle_info(file.get());
  if (!kind) return fail(last_system_error_text());
  FileStatus status;
  status.type = kind->type;
  // The halves are joined, e.g. high 1 and low 0 give 4 GiB.
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.modified_ms = milliseconds(info.ftLastWriteTime);
  status.accessed_ms = milliseconds(info.ftLastAccessTime);
  // Only the read-only attribute is consulted, not the access list.
  status.owner_can_write = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  status.device = kind->identity.device;
  status.inode = kind->identity.inode;
  status.link_count = info.nNumberOfLinks;
  return status;
}

std::optional<FileIdentity> identity_of(NativeFile file) {
  const auto info = windows::handle_info(file);
  if (!info) return std::nullopt;
  return info->identity;
}

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
  // The path is never followed, so a link yields its own identity rather than its target's.
  const UniqueFd file = open_for_status(path, Links::DoNotFollow);
  if (!file) return std::nullopt;
  return identity_of(file.get());
}

}  // namespace vh::platform
