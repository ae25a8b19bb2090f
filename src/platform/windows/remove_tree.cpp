#include "platform/remove_tree.hpp"

#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

#include "platform/system_error.hpp"
#include "platform/windows/folder_handle.hpp"
#include "platform/windows/text.hpp"

#ifndef FILE_OPEN
#define FILE_OPEN 0x00000001
#endif

namespace vh::platform {
namespace {

using windows::open_relative;
using windows::RelativeOpen;

constexpr ACCESS_MASK kEntryAccess = DELETE | windows::kFolderAccess | FILE_WRITE_ATTRIBUTES;

Failure last_failure() {
  return fail(last_system_error_text());
}

// One folder being emptied: its handle (opened for deletion too) and the names it held when it
// was entered, which the walk removes one by one.
struct Frame {
  UniqueFd folder;
  DWORD attributes = 0;
  std::vector<std::string> names;
};

// The member names of an open folder, "." and ".." left out.
Result<std::vector<std::string>> member_names(HANDLE folder) {
  std::vector<std::string> names;
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(folder, kind, buffer.data(),
                                        static_cast<DWORD>(buffer.size()))) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) return names;
      return last_failure();
    }
    kind = FileFullDirectoryInfo;
    std::size_t at = 0;
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + at);
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(windows::narrow(name));
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

// Deletes the open entry once its handle closes, and closes it.
Status delete_now(UniqueFd entry, DWORD attributes) {
  if (!windows::delete_on_close(entry.get(), attributes)) return last_failure();
  if (entry.close() != 0) return last_failure();
  return {};
}

// Empties and removes the folder held by `root`, depth first, with an explicit stack so that a deep
// tree cannot exhaust the call stack. Links are removed as links and never entered.
Status remove_folder(UniqueFd root, DWORD root_attributes) {
  std::vector<Frame> stack;
  auto names = member_names(root.get());
  if (!names) return names.failure();
  stack.push_back(Frame{std::move(root), root_attributes, std::move(names).value()});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.names.empty()) {
      Frame done = std::move(stack.back());
      stack.pop_back();
      if (auto removed = delete_now(std::move(done.folder), done.attributes); !removed) {
        return removed;
      }
      continue;
    }
    const std::string name = std::move(top.names.back());
    top.names.pop_back();
    UniqueFd entry =
        open_relative(top.folder.get(), name, RelativeOpen{kEntryAccess, FILE_OPEN, 0});
    if (!entry) {
      // Gone meanwhile is as good as removed.
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) continue;
      return last_failure();
    }
    const auto info = windows::handle_info(entry.get());
    if (!info) return last_failure();
    if (info->type != FileType::Directory) {
      if (auto removed = delete_now(std::move(entry), info->attributes); !removed) return removed;
      continue;
    }
    auto members = member_names(entry.get());
    if (!members) return members.failure();
    stack.push_back(Frame{std::move(entry), info->attributes, std::move(members).value()});
  }
  return {};
}

}  // namespace

Status remove_directory_tree(const std::string& path) {
  // The folder is opened as a member of its parent, so that a link standing for it is seen as a
  // link and never entered.
  std::wstring trimmed = windows::utf8_system_path(path);
  while (trimmed.size() > 1 && trimmed.back() == L'\\') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind(L'\\');
  std::wstring parent = slash == std::wstring::npos ? L"." : trimmed.substr(0, slash + 1);
  std::wstring name = slash == std::wstring::npos ? trimmed : trimmed.substr(slash + 1);
  if (slash == std::wstring::npos && name.size() >= 2 && name[1] == L':') {
    parent = name.substr(0, 2);
    name = name.substr(2);
  }
  if (name.empty() || name == L"." || name == L".." || name.back() == L':') {
    return fail(system_error_text(ERROR_INVALID_PARAMETER));
  }
  const UniqueFd parent_folder(::CreateFileW(parent.c_str(), windows::kFolderAccess,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                             nullptr));
  if (!parent_folder) return last_failure();
  UniqueFd root = open_relative(parent_folder.get(), windows::narrow(name),
                                RelativeOpen{kEntryAccess, FILE_OPEN, 0});
  if (!root) return last_failure();
  const auto info = windows::handle_info(root.get());
  if (!info) return last_failure();
  const bool is_folder = (info->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A file, or a link to one, is no folder: the invalid-directory-name error, and left in place.
  if (!is_folder) return fail(system_error_text(ERROR_DIRECTORY));
  // A link standing for a game folder goes as a link; its target is never entered.
  if (info->type == FileType::Symlink) return delete_now(std::move(root), info->attributes);
  return remove_folder(std::move(root), info->attributes);
}

}  // namespace vh::platform
