#include "platform/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/system_error.hpp"

namespace vh::platform {
namespace {

constexpr int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// One folder being emptied: its open stream and the name it has in its parent.
struct Frame {
  DirHandle dir;
  std::string name_in_parent;
};

Failure errno_failure() {
  return fail(last_system_error_text());
}

// Opens a folder by name inside `parent` without following a link: a link, or a file swapped in
// meanwhile, fails with ENOTDIR or ELOOP instead of being entered.
DirHandle open_directory_at(int parent, const char* name) {
  const int fd = ::openat(parent, name, kDirectoryOpenFlags);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return DirHandle(dir);
}

// A folder without owner write or search permission keeps its entries even from its owner;
// the game's owner removing the game means to remove them, so grant exactly those two bits.
bool grant_owner_write(int dir_fd) {
  struct stat info;
  if (::fstat(dir_fd, &info) != 0 || info.st_uid != ::geteuid()) return false;
  const mode_t wanted = (info.st_mode & 07777) | S_IWUSR | S_IXUSR;
  if (wanted == (info.st_mode & 07777)) return false;
  return ::fchmod(dir_fd, wanted & 0777) == 0;
}

int unlink_entry(int dir_fd, const char* name, int flags) {
  if (::unlinkat(dir_fd, name, flags) == 0) return 0;
  if (errno != EACCES) return -1;
  if (grant_owner_write(dir_fd)) return ::unlinkat(dir_fd, name, flags);
  errno = EACCES;
  return -1;
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Empties the folder held by `root`, depth first, with an explicit stack so that a deep tree
// cannot exhaust the call stack.
Status remove_contents(DirHandle root) {
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(root), {}});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const int top_fd = ::dirfd(top.dir.get());
    errno = 0;
    const dirent* entry = ::readdir(top.dir.get());
    if (entry == nullptr) {
      if (errno != 0) return errno_failure();
      const std::string name = std::move(top.name_in_parent);
      stack.pop_back();
      if (!stack.empty()) {
        const int parent_fd = ::dirfd(stack.back().dir.get());
        if (unlink_entry(parent_fd, name.c_str(), AT_REMOVEDIR) != 0) return errno_failure();
      }
      continue;
    }
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    const std::string name = entry->d_name;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
      if (unlink_entry(top_fd, name.c_str(), 0) == 0) continue;
      if (errno != EISDIR) return errno_failure();
    }
    DirHandle child = open_directory_at(top_fd, name.c_str());
    if (!child) {
      // Not a folder (or a link to one): remove the entry itself.
      if (errno != ENOTDIR && errno != ELOOP) return errno_failure();
      if (unlink_entry(top_fd, name.c_str(), 0) != 0) return errno_failure();
      continue;
    }
    stack.push_back(Frame{std::move(child), name});
  }
  return {};
}

}  // namespace

Status remove_directory_tree(const std::string& path) {
  DirHandle root = open_directory_at(AT_FDCWD, path.c_str());
  if (!root) {
    // A link named as the folder itself is refused like a file: its target is never touched.
    if (errno == ELOOP) return fail(system_error_text(ENOTDIR));
    return errno_failure();
  }
  if (auto emptied = remove_contents(std::move(root)); !emptied) return emptied;
  if (::rmdir(path.c_str()) != 0) return errno_failure();
  return {};
}

}  // namespace vh::platform
