/*
 * Implements Directory on Windows: each instance holds an open folder handle, and its methods
 * open, create, link, inspect or delete entries by name relative to that handle through
 * open_relative, so the folder's path is resolved once, when it is opened. open_child_folder
 * refuses anything that handle_info does not report as a plain directory, and
 * remove_child_if_present deletes only entries that are not directories. Failures carry the
 * system's text through last_failure or failure_of. A missing child or a name already taken comes
 * back as a value, not as a failure. Free functions set file times and resolve a path to its final
 * form.
 */
#include "platform/directory.hpp"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <vector>

#include "platform/system_error.hpp"
#include "platform/windows/folder_handle.hpp"
#include "platform/windows/text.hpp"

#ifndef FILE_DIRECTORY_FILE
// NT create options and dispositions for open_relative, defined here only when the headers in use
// leave them out.
#define FILE_DIRECTORY_FILE 0x00000001
#endif
#ifndef FILE_NON_DIRECTORY_FILE
#define FILE_NON_DIRECTORY_FILE 0x00000040
#endif
#ifndef FILE_OPEN
#define FILE_OPEN 0x00000001
#endif
#ifndef FILE_CREATE
#define FILE_CREATE 0x00000002
#endif

namespace vh::platform {
namespace {

using windows::open_relative;
using windows::RelativeOpen;

Failure last_failure() {
  return fail(last_system_error_text());
}

Failure failure_of(DWORD code) {
  return fail(system_error_text(static_cast<int>(code)));
}

bool is_exists_error(DWORD code) {
  return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
}

// The attributes of a file made with `permissions`: without the owner's write bit, read-only.
ULONG attributes_for(unsigned permissions) {
  // 0644 has the 0200 bit and gives a normal file; 0444 lacks it and gives a read-only one.
  return (permissions & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// The full path of an open file in its drive form, without the "\\?\" the system puts first.
Result<std::wstring> final_path_of(HANDLE file) {
  // The loop starts with MAX_PATH characters. A result at least as long as the buffer is the size
  // that is needed, so the buffer grows to length + 1 and the call is repeated. A shorter result
  // is the path itself.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        file, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return last_failure();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length + 1);
  }
  // "\\?\UNC\server\share" becomes "\\server\share": the eight-character prefix is replaced by two
  // backslashes.
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + buffer.substr(8);
  if (buffer.rfind(L"\\\\?\\", 0) == 0) return buffer.substr(4);
  return buffer;
}

// A folder opened by its path; with Links::DoNotFollow a link at the last component is refused.
Result<UniqueFd> open_folder_path(const std::string& path, Links last) {
  // CreateFileW opens a folder only with backup semantics; the reparse-point flag opens a link at
  // the last component as itself, so handle_info reports it as a Symlink.
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (last == Links::DoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  UniqueFd folder(::CreateFileW(windows::utf8_system_path(path).c_str(), windows::kFolderAccess,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr));
  if (!folder) return last_failure();
  const auto info = windows::handle_info(folder.get());
  if (!info) return last_failure();
  if (info->type == FileType::Symlink) return failure_of(ERROR_CANT_RESOLVE_FILENAME);
  if (info->type != FileType::Directory) return failure_of(ERROR_DIRECTORY);
  return folder;
}

}  // namespace

Result<Directory> Directory::open(const std::string& path, Links last) {
  auto folder = open_folder_path(path, last);
  if (!folder) return folder.failure();
  return Directory(std::move(folder).value());
}

// The duplicate has the same access and is an independent handle, so each Directory closes only
// its own.
Result<Directory> Directory::open_again() const {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), fd_.get(), ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return last_failure();
  }
  return Directory(UniqueFd(copy));
}

Result<Directory> Directory::open_child_folder(const std::string& name) const {
  UniqueFd folder = open_relative(
      fd_.get(), name, RelativeOpen{windows::kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE});
  if (!folder) return last_failure();
  const auto info = windows::handle_info(folder.get());
  if (!info) return last_failure();
  // Opened as itself, a link to a folder is a folder with a reparse point: never entered.
  if (info->type != FileType::Directory) return failure_of(ERROR_CANT_RESOLVE_FILENAME);
  return Directory(std::move(folder));
}

// Returns true when the folder was created and false when the name is already taken by anything.
// The permissions are ignored.
Result<bool> Directory::make_child_folder(const std::string& name, unsigned) const {
  const UniqueFd folder = open_relative(
      fd_.get(), name, RelativeOpen{FILE_READ_ATTRIBUTES, FILE_CREATE, FILE_DIRECTORY_FILE});
  if (folder) return true;
  if (is_exists_error(::GetLastError())) return false;
  return last_failure();
}

Result<UniqueFd> Directory::create_file_in(const std::string& name, unsigned permissions) const {
  // FILE_CREATE never opens what is there, a link included.
  UniqueFd file = open_relative(fd_.get(), name,
                                RelativeOpen{GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_CREATE,
                                             FILE_NON_DIRECTORY_FILE, attributes_for(permissions)});
  // A name that is already taken yields an empty UniqueFd rather than a failure, so the caller can
  // tell that case apart.
  if (!file && !is_exists_error(::GetLastError())) return last_failure();
  return file;
}

Status Directory::make_link_in(const std::string& name, const std::string& target) const {
  const auto folder = final_path_of(fd_.get());
  if (!folder) return folder.failure();
  std::wstring wide_target = windows::wide(target);
  std::replace(wide_target.begin(), wide_target.end(), L'/', L'\\');
  // The link is made by full path: the folder's final path, a backslash and the name. The target's
  // slashes become backslashes, and the unprivileged flag lets creation work without elevation
  // where the system allows it.
  const std::wstring link = folder.value() + L"\\" + windows::wide(name);
  if (!::CreateSymbolicLinkW(link.c_str(), wide_target.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return last_failure();
  }
  return {};
}

Status Directory::make_hard_link(const Directory& source, const std::string& source_name,
                                 const std::string& name) const {
  const UniqueFd file = open_relative(source.fd_.get(), source_name,
                                      RelativeOpen{FILE_READ_ATTRIBUTES, FILE_OPEN, 0});
  if (!file) return last_failure();
  // The new name is given relative to this folder's handle, like every other call here.
  const std::wstring wide_name = windows::wide(name);
  // The name follows the fixed part, without a terminator; FileNameLength counts bytes, so "a.txt"
  // gives 10.
  std::vector<unsigned char> buffer(sizeof(FILE_LINK_INFORMATION) +
                                    wide_name.size() * sizeof(wchar_t));
  auto* link = reinterpret_cast<FILE_LINK_INFORMATION*>(buffer.data());
  link->ReplaceIfExists = FALSE;
  // Setting RootDirectory makes the new name relative to this folder; with ReplaceIfExists false,
  // an existing name fails instead of being overwritten.
  link->RootDirectory = fd_.get();
  link->FileNameLength = static_cast<ULONG>(wide_name.size() * sizeof(wchar_t));
  std::copy(wide_name.begin(), wide_name.end(), link->FileName);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      ::NtSetInformationFile(file.get(), &io, link, static_cast<ULONG>(buffer.size()),
                             static_cast<FILE_INFORMATION_CLASS>(11));
  // A negative NTSTATUS is an error; it is mapped to a Win32 code so the failure carries the usual
  // text.
  if (status < 0) return failure_of(::RtlNtStatusToDosError(status));
  return {};
}

Status Directory::remove_child_if_present(const std::string& name) const {
  const UniqueFd file = open_relative(
      fd_.get(), name,
      RelativeOpen{DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN, 0});
  if (!file) {
    const DWORD error = ::GetLastError();
    // A missing name, or a missing folder on the way to it, counts as already removed.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return failure_of(error);
  }
  const auto info = windows::handle_info(file.get());
  if (!info) return last_failure();
  // A real folder is not this call's to remove; a link to one is.
  if (info->type == FileType::Directory) return failure_of(ERROR_ACCESS_DENIED);
  if (!windows::delete_on_close(file.get(), info->attributes)) return last_failure();
  return {};
}

Result<std::optional<ChildStatus>> Directory::status_of_child(const std::string& name) const {
  const UniqueFd file =
      open_relative(fd_.get(), name, RelativeOpen{FILE_READ_ATTRIBUTES, FILE_OPEN, 0});
  if (!file) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return std::optional<ChildStatus>();
    }
    return failure_of(error);
  }
  const auto info = windows::handle_info(file.get());
  if (!info) return last_failure();
  // An empty optional means the name is absent; otherwise the child's type and identity are taken
  // from its handle.
  return std::optional<ChildStatus>(ChildStatus{info->type, info->identity});
}

// A folder's read-only attribute keeps nothing from being written into it: there is nothing to set.
Status Directory::set_permissions(unsigned) const {
  return {};
}

Status set_file_times(NativeFile file, std::int64_t seconds, long nanoseconds) {
  // 100-nanosecond steps since 1601.
  constexpr std::int64_t kEpochOffset = 116444736000000000;
  // 1 s and 550 ns give 10000000 + 5 + kEpochOffset ticks; any remainder below 100 ns is dropped.
  const std::int64_t ticks = seconds * 10000000 + nanoseconds / 100 + kEpochOffset;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  // The creation time is left as it is; the access and write times both get the same value.
  if (!::SetFileTime(file, nullptr, &time, &time)) return last_failure();
  return {};
}

Result<std::string> resolve_real_path(const std::string& path) {
  // Without the reparse-point flag, links are followed, so the final path is the target's.
  const UniqueFd file(::CreateFileW(windows::utf8_system_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return last_failure();
  auto final_path = final_path_of(file.get());
  if (!final_path) return final_path.failure();
  std::wstring text = std::move(final_path).value();
  // "C:\Games\x" comes back as "C:/Games/x", converted to UTF-8 by narrow.
  std::replace(text.begin(), text.end(), L'\\', L'/');
  return windows::narrow(text);
}

}  // namespace vh::platform
