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
#include "platform/unique_fd.hpp"

namespace vh::platform {
namespace {

constexpr int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// One folder being emptied: its stream (closed while the folder waits deep in the walk) and the
// name it has in its parent.
struct Frame {
  DirHandle dir;
  std::string name_in_parent;
};

// Streams kept open at once: a deeper tree would run out of descriptors (a game folder may be
// nested far deeper than the process may open files), so the waiting folders further up are
// closed and opened again, by name from their parent, when the walk comes back to them.
constexpr std::size_t kOpenFrames = 32;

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

// Opens the top frame again when it was closed: from the nearest open frame below, each folder by
// name from its parent, keeping only the last kOpenFrames of them open. The root never closes.
Status reopen_top(std::vector<Frame>& stack) {
  const std::size_t top = stack.size() - 1;
  std::size_t open = top;
  while (!stack[open].dir) --open;
  for (std::size_t i = open + 1; i <= top; ++i) {
    stack[i].dir =
        open_directory_at(::dirfd(stack[i - 1].dir.get()), stack[i].name_in_parent.c_str());
    if (!stack[i].dir) return errno_failure();
    if (i - 1 > 0 && i - 1 + kOpenFrames <= top) stack[i - 1].dir.reset();
  }
  return {};
}

// Empties the folder held by `root`, depth first, with an explicit stack so that a deep tree
// cannot exhaust the call stack, nor (see kOpenFrames) the descriptors.
Status remove_contents(DirHandle root) {
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(root), {}});
  while (!stack.empty()) {
    if (auto opened = reopen_top(stack); !opened) return opened;
    Frame& top = stack.back();
    const int top_fd = ::dirfd(top.dir.get());
    errno = 0;
    const dirent* entry = ::readdir(top.dir.get());
    if (entry == nullptr) {
      if (errno != 0) return errno_failure();
      const std::string name = std::move(top.name_in_parent);
      stack.pop_back();
      if (!stack.empty()) {
        if (auto opened = reopen_top(stack); !opened) return opened;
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
    // The root and the newest frames stay open; the one that just left the window closes.
    if (stack.size() > kOpenFrames + 1) stack[stack.size() - kOpenFrames - 1].dir.reset();
  }
  return {};
}

}  // namespace

Status remove_directory_tree(const std::string& path) {
  // The folder is handled as an entry of its parent, so that a link standing for it is seen as a
  // link: a trailing slash or a final "." would make the system go through it.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : trimmed.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  // "/", "." and "..": nothing that is an entry of a folder of its own.
  if (name.empty() || name == "." || name == "..") return fail(system_error_text(EINVAL));

  const UniqueFd parent_fd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.get() < 0) return errno_failure();
  DirHandle root = open_directory_at(parent_fd.get(), name.c_str());
  if (!root) {
    if (errno != ELOOP && errno != ENOTDIR) return errno_failure();
    struct stat entry;
    if (::fstatat(parent_fd.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno_failure();
    }
    if (!S_ISLNK(entry.st_mode)) return fail(system_error_text(ENOTDIR));
    // A link standing for a game folder (one kept on another disk, say) goes as a link; its
    // target is never entered. A link to a file is refused like the file itself.
    struct stat target;
    const bool names_a_file =
        ::fstatat(parent_fd.get(), name.c_str(), &target, 0) == 0 && !S_ISDIR(target.st_mode);
    if (names_a_file) return fail(system_error_text(ENOTDIR));
    if (::unlinkat(parent_fd.get(), name.c_str(), 0) != 0) return errno_failure();
    return {};
  }
  if (auto emptied = remove_contents(std::move(root)); !emptied) return emptied;
  if (::unlinkat(parent_fd.get(), name.c_str(), AT_REMOVEDIR) != 0) return errno_failure();
  return {};
}

}  // namespace vh::platform
