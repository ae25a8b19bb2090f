#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/file_status.hpp"
#include "platform/unique_fd.hpp"

namespace vh::platform::windows {

// Opening a member of a held folder by its name, relative to the folder's handle (the system's
// own relative open), so that a folder renamed or replaced meanwhile cannot redirect the call.
// A link at the name is opened as the link itself, never followed. On failure the handle is empty
// and the last error is the system's code.
struct RelativeOpen {
  ACCESS_MASK access = 0;
  ULONG disposition = 0;  // FILE_OPEN or FILE_CREATE
  ULONG options = 0;      // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE or neither
  ULONG attributes = FILE_ATTRIBUTE_NORMAL;
};
UniqueFd open_relative(HANDLE folder, const std::string& name, const RelativeOpen& how);

// Access for a folder that is listed and whose members are opened.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The open file's attributes and identity, or nothing with the last error set.
struct HandleInfo {
  DWORD attributes = 0;
  FileIdentity identity;
  FileType type = FileType::Other;
};
std::optional<HandleInfo> handle_info(HANDLE file);

// Removes the open file or empty folder (its handle opened with DELETE access) once the handle
// closes; a read-only one loses the attribute first. False with the last error set.
bool delete_on_close(HANDLE file, DWORD attributes);

}  // namespace vh::platform::windows
