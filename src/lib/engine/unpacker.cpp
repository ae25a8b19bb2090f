#include "lib/engine/unpacker.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "base/contained_path.hpp"
#include "platform/file_io.hpp"
#include "platform/system_error.hpp"

namespace vh::engine {
namespace {

constexpr unsigned kPermissionBits = 0777;

Status system_failure() {
  return fail(platform::last_system_error_text());
}

std::string real_path_of(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string join(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

// Appends in place: a path built level by level stays linear in its length, however deep.
void append_component(std::string& path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

// Removes whatever non-folder sits at `name` (a link is removed itself, never its target).
Status clear_place(int folder_fd, const std::string& name) {
  if (::unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) return system_failure();
  return {};
}

// The components of archive_path_components() as views into `path`, put into `components`
// (cleared first): an entry's path is split without allocating. False when it must be skipped.
bool split_archive_path(std::string_view path, std::vector<std::string_view>& components) {
  components.clear();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      components.clear();
      return false;
    }
    if (!part.empty() && part != ".") components.push_back(part);
    start = end + 1;
  }
  return !components.empty();
}

}  // namespace

std::vector<std::string> archive_path_components(const std::string& path) {
  auto components = contained_path_components(path);
  return components ? std::move(*components) : std::vector<std::string>();
}

Result<Unpacker> Unpacker::open(const std::string& destination, unsigned creation_mask) {
  UniqueFd fd(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(platform::last_system_error_text());
  std::string real = real_path_of(destination);
  if (real.empty()) return fail(platform::last_system_error_text());
  return Unpacker(destination, std::move(real), std::move(fd), creation_mask);
}

Unpacker::Unpacker(std::string destination, std::string real_destination, UniqueFd fd,
                   unsigned creation_mask)
    : destination_(std::move(destination)),
      real_destination_(std::move(real_destination)),
      fd_(std::move(fd)),
      creation_mask_(creation_mask & kPermissionBits) {}

bool Unpacker::is_inside(const std::string& real_path) const {
  if (real_path == real_destination_) return true;
  const std::string prefix = join(real_destination_, "");
  return real_path.compare(0, prefix.size(), prefix) == 0;
}

std::string Unpacker::outside_text() const {
  return "trying to unpack outside of destination path: " + real_destination_;
}

unsigned Unpacker::file_mode(unsigned entry_mode) const {
  return entry_mode & kPermissionBits & ~creation_mask_;
}

// The owner keeps full access so that the folder's own entries can be unpacked into it.
unsigned Unpacker::folder_mode(unsigned entry_mode) const {
  return file_mode(entry_mode) | 0700;
}

std::string Unpacker::display_path(const std::vector<std::string_view>& components,
                                   std::size_t count) const {
  std::string path = destination_;
  for (std::size_t i = 0; i < count; ++i) append_component(path, components[i]);
  return path;
}

bool Unpacker::step(int here, std::string& real_path, const std::string& name, bool create,
                    UniqueFd& next, bool& followed_link, WalkFailure& failure) const {
  followed_link = false;
  bool created = false;
  if (create) {
    // The system takes the creation mask away; a mask that takes owner bits is undone below.
    if (::mkdirat(here, name.c_str(), folder_mode(0777)) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  // Never following a link, a handle can only be a real folder: the common case needs no look
  // first. Anything else fails here and is looked at below.
  next = UniqueFd(::openat(here, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (next) {
    if (created && (creation_mask_ & 0700) != 0 && ::fchmod(next.get(), folder_mode(0777)) != 0) {
      return false;
    }
    append_component(real_path, name);
    return true;
  }
  struct stat info {};
  if (::fstatat(here, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT && !create) failure = WalkFailure::Missing;
    return false;
  }
  if (!S_ISLNK(info.st_mode)) return false;
  // A link on the way is followed only when it leads to a folder inside the destination.
  std::string resolved = real_path_of(join(real_path, name));
  if (resolved.empty()) {
    failure = create ? WalkFailure::NotCreated : WalkFailure::Missing;
    return false;
  }
  if (!is_inside(resolved)) {
    failure = WalkFailure::Outside;
    return false;
  }
  next = UniqueFd(::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!next) return false;
  real_path = std::move(resolved);
  followed_link = true;
  return true;
}

Unpacker::Walk Unpacker::walk(const std::vector<std::string>& components, bool create) const {
  Walk result;
  result.folder.fd = UniqueFd(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  result.folder.real_path = real_destination_;
  if (!result.folder.fd) return result;
  for (const std::string& name : components) {
    Folder& here = result.folder;
    UniqueFd next;
    bool followed_link = false;
    if (!step(here.fd.get(), here.real_path, name, create, next, followed_link, result.failure)) {
      return result;
    }
    here.fd = std::move(next);
  }
  result.ok = true;
  return result;
}

std::string Unpacker::route_real_path(std::size_t count) const {
  // Below the last link followed, a folder's real path is its parent's plus its name.
  std::size_t from = count;
  while (from > 0 && route_[from - 1].resolved.empty()) --from;
  std::string path = from == 0 ? real_destination_ : route_[from - 1].resolved;
  for (std::size_t i = from; i < count; ++i) append_component(path, route_[i].name);
  return path;
}

std::optional<Unpacker::WalkFailure> Unpacker::route_to(
    const std::vector<std::string_view>& components, std::size_t parent_count) {
  // Open handles are bounded whatever the depth: only this many of the deepest levels keep one.
  constexpr std::size_t kOpenLevels = 64;
  // The last entry only ever changed its own name, which lies below its parents: the levels
  // shared with them are still what the walk found then. Once a link was followed on the route,
  // that name may be a folder of the route seen from elsewhere: only the very same parents are
  // reused then, anything else is walked afresh.
  std::size_t shared = 0;
  while (shared < route_.size() && shared < parent_count &&
         route_[shared].name == components[shared]) {
    ++shared;
  }
  const bool same_parents = shared == route_.size() && shared == parent_count;
  if (same_parents && parent_.fd >= 0) return std::nullopt;
  if (!same_parents && std::any_of(route_.begin(), route_.end(), [](const RouteLevel& level) {
        return !level.resolved.empty();
      })) {
    shared = 0;
  }
  route_.resize(shared);
  std::size_t start = shared;
  while (start > 0 && !route_[start - 1].fd) --start;
  int here = start == 0 ? fd_.get() : route_[start - 1].fd.get();
  std::string real_path = route_real_path(start);
  for (std::size_t level = start; level < parent_count; ++level) {
    // The level's own name serves the calls, which need it ended by a null.
    if (level == route_.size()) {
      route_.push_back(RouteLevel{std::string(components[level]), {}, {}});
    }
    RouteLevel& reached = route_[level];
    UniqueFd next;
    bool followed_link = false;
    WalkFailure failure = WalkFailure::NotCreated;
    if (!step(here, real_path, reached.name, true, next, followed_link, failure)) {
      route_.clear();
      parent_ = Place();
      return failure;
    }
    reached.resolved = followed_link ? real_path : std::string();
    reached.fd = std::move(next);
    here = reached.fd.get();
    if (level >= kOpenLevels) route_[level - kOpenLevels].fd = UniqueFd();
  }
  parent_.fd = parent_count == 0 ? fd_.get() : route_[parent_count - 1].fd.get();
  parent_.real_path = std::move(real_path);
  return std::nullopt;
}

Status Unpacker::unpack(archive* reader, archive_entry* entry) {
  const char* raw_path = archive_entry_pathname(entry);
  std::vector<std::string_view>& components = components_;
  if (!split_archive_path(raw_path ? raw_path : "", components)) return {};

  const char* hard_link = archive_entry_hardlink(entry);
  const mode_t type = archive_entry_filetype(entry);
  if (hard_link == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
    return {};  // devices, FIFOs and sockets are never created
  }

  const std::size_t parent_count = components.size() - 1;
  if (const auto failure = route_to(components, parent_count)) {
    const std::string parents = display_path(components, parent_count);
    if (*failure == WalkFailure::Outside) {
      // A folder still to be created would lie outside; an existing one is simply outside.
      struct stat info {};
      if (::stat(parents.c_str(), &info) != 0) return fail("failed to create `" + parents + "`");
      return fail(outside_text());
    }
    return fail("failed to create `" + parents + "`");
  }
  if (!is_inside(parent_.real_path)) return fail(outside_text());
  const Place& parent = parent_;

  name_.assign(components.back());
  const std::string& name = name_;
  Status written;
  if (hard_link != nullptr) {
    const LinkSource source = hard_link_source(hard_link);
    if (!source.route.ok && source.route.failure == WalkFailure::Outside) {
      return fail(outside_text());
    }
    written = write_hard_link(parent, name, source);
  } else if (type == AE_IFDIR) {
    written = write_folder(parent, name, archive_entry_perm(entry));
  } else if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    written = write_symlink(parent, name, target ? target : "");
  } else {
    written = write_file(parent, name, reader, entry);
  }
  if (!written) {
    return fail("failed to unpack `" + display_path(components, components.size()) + "`");
  }
  return {};
}

Status Unpacker::write_folder(const Place& parent, const std::string& name, unsigned mode) const {
  const mode_t permissions = folder_mode(mode);
  if (::mkdirat(parent.fd, name.c_str(), 0700) != 0) {
    if (errno != EEXIST) return system_failure();
    struct stat info {};
    if (::fstatat(parent.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return system_failure();
    }
    if (S_ISLNK(info.st_mode)) {
      // An existing link is accepted only when it leads to a folder inside; nothing is changed
      // through it.
      const std::string resolved = real_path_of(join(parent.real_path, name));
      struct stat target {};
      if (resolved.empty() || !is_inside(resolved) || ::stat(resolved.c_str(), &target) != 0 ||
          !S_ISDIR(target.st_mode)) {
        return fail("link in the way");
      }
      return {};
    }
    if (!S_ISDIR(info.st_mode)) return fail("not a folder");
  }
  UniqueFd folder(
      ::openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder || ::fchmod(folder.get(), permissions) != 0) return system_failure();
  return {};
}

Status Unpacker::write_file(const Place& parent, const std::string& name, archive* reader,
                            archive_entry* entry) const {
  // Always a new file: O_EXCL never writes through a link or into an existing file. Whatever
  // is in the way is removed first (a link itself, never its target). Created with its final
  // permission bits (the system takes the same creation mask away): the handle writes all the
  // same, and no second call sets them.
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const mode_t permissions = file_mode(archive_entry_perm(entry));
  UniqueFd file(::openat(parent.fd, name.c_str(), kCreate, permissions));
  if (!file && errno == EEXIST) {
    if (auto cleared = clear_place(parent.fd, name); !cleared) return cleared;
    file = UniqueFd(::openat(parent.fd, name.c_str(), kCreate, permissions));
  }
  if (!file) return system_failure();
  la_int64_t end = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN)
      return fail(archive_error_string(reader) ? archive_error_string(reader) : "read error");
    const char* data = static_cast<const char*>(block);
    if (auto written = platform::write_all_at(file.get(), std::string_view(data, size),
                                              static_cast<std::uint64_t>(offset));
        !written) {
      return written;
    }
    end = std::max(end, offset + static_cast<la_int64_t>(size));
  }
  // A sparse file may end in a hole that no block covered.
  if (archive_entry_size_is_set(entry) && end < archive_entry_size(entry) &&
      ::ftruncate(file.get(), archive_entry_size(entry)) != 0) {
    return system_failure();
  }
  struct timespec times[2];
  times[0].tv_sec = archive_entry_mtime(entry);
  times[0].tv_nsec = archive_entry_mtime_nsec(entry);
  times[1] = times[0];
  if (::futimens(file.get(), times) != 0) return system_failure();
  return {};
}

Status Unpacker::write_symlink(const Place& parent, const std::string& name,
                               const std::string& target) const {
  // Any target is accepted as the archive gives it: nothing is ever written, created or changed
  // through a link, and an entry below one must resolve inside.
  if (auto cleared = clear_place(parent.fd, name); !cleared) return cleared;
  if (::symlinkat(target.c_str(), parent.fd, name.c_str()) != 0) return system_failure();
  return {};
}

Unpacker::LinkSource Unpacker::hard_link_source(const std::string& target) const {
  LinkSource source;
  const std::vector<std::string> components = archive_path_components(target);
  // A rooted or climbing target names a file outside, whatever lies there.
  if (components.empty() || target.front() == '/') {
    source.route.failure = WalkFailure::Outside;
    return source;
  }
  source.route = walk({components.begin(), components.end() - 1}, false);
  if (source.route.ok && !is_inside(source.route.folder.real_path)) {
    source.route.ok = false;
    source.route.failure = WalkFailure::Outside;
  }
  source.name = components.back();
  return source;
}

Status Unpacker::write_hard_link(const Place& parent, const std::string& name,
                                 const LinkSource& source) const {
  if (!source.route.ok) return fail("link target missing");
  const int source_fd = source.route.folder.fd.get();
  const std::string& source_name = source.name;
  struct stat source_info {};
  if (::fstatat(source_fd, source_name.c_str(), &source_info, AT_SYMLINK_NOFOLLOW) != 0) {
    return system_failure();
  }
  if (S_ISDIR(source_info.st_mode)) return fail("link to a folder");
  struct stat existing {};
  if (::fstatat(parent.fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      existing.st_dev == source_info.st_dev && existing.st_ino == source_info.st_ino) {
    return {};  // already the same file: removing it first would lose it
  }
  if (auto cleared = clear_place(parent.fd, name); !cleared) return cleared;
  // Flags 0: a link is linked itself, never the file it points at.
  if (::linkat(source_fd, source_name.c_str(), parent.fd, name.c_str(), 0) != 0) {
    return system_failure();
  }
  return {};
}

}  // namespace vh::engine
