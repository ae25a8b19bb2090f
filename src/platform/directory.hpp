#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/file_status.hpp"
#include "platform/unique_fd.hpp"

namespace vh::platform {

// What a name in a folder is, the name itself (a link is not followed).
struct ChildStatus {
  FileType type = FileType::Other;
  FileIdentity identity;
};

// An open folder (a descriptor here, a folder HANDLE on Windows, where members are opened relative
// to it as the system's own calls allow). Every operation names a direct member of the folder,
// relative to the handle: whatever happens to the path the folder was opened by, the calls stay in
// this very folder, and none of them follows a link at the member's name unless it says so.
// Failures carry the system's error text.
class Directory {
 public:
  Directory() = default;

  // Opens the folder at `path`; with Links::DoNotFollow a link at its last component is refused.
  static Result<Directory> open(const std::string& path, Links last);

  explicit operator bool() const { return static_cast<bool>(fd_); }

  // A second handle on the same folder.
  Result<Directory> open_again() const;

  // Opens the member folder `name`; a link there is refused, never followed, and so is anything
  // else that is not a folder.
  Result<Directory> open_child_folder(const std::string& name) const;

  // Creates the member folder `name` with `permissions` (less the creation mask): true when it
  // was created, false when something of that name was already there (which may be anything).
  Result<bool> make_child_folder(const std::string& name, unsigned permissions) const;

  // Creates the new file `name` with `permissions` (less the creation mask) and opens it for
  // writing. An empty handle, and no error, when anything stands at the name, a link included:
  // nothing is ever written through it.
  Result<UniqueFd> create_file_in(const std::string& name, unsigned permissions) const;

  // Creates the symbolic link `name` pointing at `target`, taken as it is.
  Status make_link_in(const std::string& name, const std::string& target) const;

  // Links the file `source_name` of `source` (a link there is linked itself, never its target)
  // as the new name `name` here.
  Status make_hard_link(const Directory& source, const std::string& source_name,
                        const std::string& name) const;

  // Removes the member `name` that is not a folder (a link itself, never its target); nothing
  // there is no error.
  Status remove_child_if_present(const std::string& name) const;

  // What stands at `name`, a link not followed; nothing when the name is free.
  Result<std::optional<ChildStatus>> status_of_child(const std::string& name) const;

  // Sets this folder's permission bits (nothing on Windows, whose folders' read-only attribute
  // keeps nothing from being written).
  Status set_permissions(unsigned permissions) const;

 private:
  explicit Directory(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

// Sets the open file's access and modification times to the same moment.
Status set_file_times(NativeFile file, std::int64_t seconds, long nanoseconds);

// The absolute path of `path` with every link, "." and ".." resolved; the file must exist. On
// Windows the drive form with `/` separators ("C:/games/x"), so that it joins as paths do here.
Result<std::string> resolve_real_path(const std::string& path);

}  // namespace vh::platform
