#pragma once

// The file that one download call writes. Every call writes a file of its own: creating replaces
// whatever stands at the path by a new file (a new inode), and removing deletes the path only
// while it still names that file. A cancelled call that answers late can therefore never empty
// or delete the file of a newer call for the same path.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/file_status.hpp"
#include "platform/unique_fd.hpp"

namespace vh::engine {

class DownloadTarget {
 public:
  DownloadTarget() = default;
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;
  ~DownloadTarget() { close(); }

  // Puts a new empty file of this call's own at `path`, unless `abandoned` is raised: then
  // nothing is touched and the answer is false. The check and the creation are one step for
  // every call of the process, so a call cancelled before a newer call created its file never
  // replaces that file. A failure answers the system's text.
  Result<bool> create(const std::string& path, const std::atomic<bool>& abandoned);

  Status write_all(const char* data, std::size_t size);

  // Deletes `path` while it still names the file this call created; otherwise leaves it alone.
  // Called before close(): the open file keeps its inode from being given to another file.
  void remove(const std::string& path);

  bool is_open() const { return static_cast<bool>(fd_); }
  void close();

 private:
  platform::UniqueFd fd_;
  std::optional<platform::FileIdentity> identity_;
};

}  // namespace vh::engine
