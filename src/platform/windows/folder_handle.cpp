#include "platform/windows/folder_handle.hpp"

#include <winternl.h>

#include "platform/windows/text.hpp"

#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif
#ifndef FILE_SYNCHRONOUS_IO_NONALERT
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#endif
#ifndef OBJ_CASE_INSENSITIVE
#define OBJ_CASE_INSENSITIVE 0x00000040
#endif

namespace vh::platform::windows {
namespace {

// A name that the system would read as more than one member of the folder (a path, a stream, the
// folder itself or its parent) is no member name at all.
bool is_member_name(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(L"\\/:") == std::wstring::npos;
}

}  // namespace

UniqueFd open_relative(HANDLE folder, const std::string& name, const RelativeOpen& how) {
  std::wstring wide_name = wide(name);
  if (!is_member_name(wide_name) || wide_name.size() * sizeof(wchar_t) > 0xFFFE) {
    ::SetLastError(ERROR_INVALID_NAME);
    return UniqueFd();
  }
  UNICODE_STRING object_name;
  object_name.Buffer = wide_name.data();
  object_name.Length = static_cast<USHORT>(wide_name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status = ::NtCreateFile(
      &opened, how.access | SYNCHRONIZE, &object, &io, nullptr, how.attributes,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, how.disposition,
      how.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) {
    ::SetLastError(::RtlNtStatusToDosError(status));
    return UniqueFd();
  }
  return UniqueFd(opened);
}

std::optional<HandleInfo> handle_info(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  HandleInfo result;
  result.attributes = info.dwFileAttributes;
  result.identity.device = info.dwVolumeSerialNumber;
  result.identity.inode =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // Opened as itself, a link (or a junction) shows as a reparse point.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    result.type = FileType::Symlink;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.type = FileType::Directory;
  } else {
    result.type = FileType::Regular;
  }
  return result;
}

bool delete_on_close(HANDLE file, DWORD attributes) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
    return true;
  }
  if (::GetLastError() != ERROR_ACCESS_DENIED || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  // The read-only attribute keeps a file from being deleted, even by its owner; removing the game
  // means to remove it too.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) return false;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

}  // namespace vh::platform::windows
