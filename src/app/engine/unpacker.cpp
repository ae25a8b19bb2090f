#include "app/engine/unpacker.hpp"

#include <algorithm>
#include <climits>

#include "base/contained_path.hpp"
#include "platform/directory.hpp"
#include "platform/file_io.hpp"
#include "platform/file_status.hpp"
#include "platform/system_error.hpp"

namespace vh::engine {
namespace {

constexpr unsigned kPermissionBits = 0777;

std::string real_path_of(const std::string& path) {
  auto resolved = platform::resolve_real_path(path);
  return resolved ? std::move(resolved).value() : std::string();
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

}  // namespace

std::vector<std::string> archive_path_components(const std::string& path) {
  auto components = contained_path_components(path);
  return components ? std::move(*components) : std::vector<std::string>();
}

Result<Unpacker> Unpacker::open(const std::string& destination, unsigned creation_mask) {
  auto folder = Directory::open(destination, platform::Links::Follow);
  if (!folder) return folder.failure();
  auto real = platform::resolve_real_path(destination);
  if (!real) return real.failure();
  return Unpacker(destination, std::move(real).value(), std::move(folder).value(), creation_mask);
}

Unpacker::Unpacker(std::string destination, std::string real_destination, Directory folder,
                   unsigned creation_mask)
    : destination_(std::move(destination)),
      real_destination_(std::move(real_destination)),
      folder_(std::move(folder)),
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

bool Unpacker::step(const Directory& here, std::string& real_path, const std::string& name,
                    bool create, Directory& next, bool& followed_link, WalkFailure& failure) const {
  followed_link = false;
  bool created = false;
  if (create) {
    // The system takes the creation mask away; a mask that takes owner bits is undone below.
    const auto made = here.make_child_folder(name, folder_mode(0777));
    if (!made) return false;
    created = made.value();
  }
  // Never following a link, a handle can only be a real folder: the common case needs no look
  // first. Anything else fails here and is looked at below.
  if (auto opened = here.open_child_folder(name)) {
    next = std::move(opened).value();
    if (created && (creation_mask_ & 0700) != 0 && !next.set_permissions(folder_mode(0777))) {
      return false;
    }
    append_component(real_path, name);
    return true;
  }
  const auto info = here.status_of_child(name);
  if (!info) return false;
  if (!info.value()) {
    if (!create) failure = WalkFailure::Missing;
    return false;
  }
  if (info.value()->type != platform::FileType::Symlink) return false;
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
  auto opened = Directory::open(resolved, platform::Links::DoNotFollow);
  if (!opened) return false;
  next = std::move(opened).value();
  real_path = std::move(resolved);
  followed_link = true;
  return true;
}

Unpacker::Walk Unpacker::walk(const std::vector<std::string>& components, bool create) const {
  Walk result;
  auto start = folder_.open_again();
  if (!start) return result;
  result.folder.handle = std::move(start).value();
  result.folder.real_path = real_destination_;
  for (const std::string& name : components) {
    Folder& here = result.folder;
    Directory next;
    bool followed_link = false;
    if (!step(here.handle, here.real_path, name, create, next, followed_link, result.failure)) {
      return result;
    }
    here.handle = std::move(next);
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
  if (same_parents && parent_.folder != nullptr) return std::nullopt;
  if (!same_parents && std::any_of(route_.begin(), route_.end(), [](const RouteLevel& level) {
        return !level.resolved.empty();
      })) {
    shared = 0;
  }
  route_.resize(shared);
  std::size_t start = shared;
  while (start > 0 && !route_[start - 1].handle) --start;
  std::string real_path = route_real_path(start);
  for (std::size_t level = start; level < parent_count; ++level) {
    // The level's own name serves the calls, which need it ended by a null.
    if (level == route_.size()) {
      route_.push_back(RouteLevel{std::string(components[level]), {}, {}});
    }
    // Taken after the push: a reference into the route would not survive its growing.
    const Directory& here = level == 0 ? folder_ : route_[level - 1].handle;
    RouteLevel& reached = route_[level];
    Directory next;
    bool followed_link = false;
    WalkFailure failure = WalkFailure::NotCreated;
    if (!step(here, real_path, reached.name, true, next, followed_link, failure)) {
      route_.clear();
      parent_ = Place();
      return failure;
    }
    reached.resolved = followed_link ? real_path : std::string();
    reached.handle = std::move(next);
    if (level >= kOpenLevels) route_[level - kOpenLevels].handle = Directory();
  }
  parent_.folder = parent_count == 0 ? &folder_ : &route_[parent_count - 1].handle;
  parent_.real_path = std::move(real_path);
  return std::nullopt;
}

Status Unpacker::unpack(TarReader& reader) {
  const TarEntry& entry = reader.entry();
  std::vector<std::string_view>& components = components_;
  // Split without allocating; a path with ".." or with nothing left is skipped.
  if (!split_contained_path(entry.path, components) || components.empty()) return {};
  // Devices, FIFOs and sockets are never created.
  if (entry.type == TarEntryType::Special) return {};

  const std::size_t parent_count = components.size() - 1;
  if (const auto failure = route_to(components, parent_count)) {
    const std::string parents = display_path(components, parent_count);
    if (*failure == WalkFailure::Outside) {
      // A folder still to be created would lie outside; an existing one is simply outside.
      if (!platform::file_status(parents, platform::Links::Follow)) {
        return fail("failed to create `" + parents + "`");
      }
      return fail(outside_text());
    }
    return fail("failed to create `" + parents + "`");
  }
  if (!is_inside(parent_.real_path)) return fail(outside_text());
  const Place& parent = parent_;

  name_.assign(components.back());
  const std::string& name = name_;
  Status written;
  if (entry.type == TarEntryType::HardLink) {
    const LinkSource source = hard_link_source(entry.link_target);
    if (!source.route.ok && source.route.failure == WalkFailure::Outside) {
      return fail(outside_text());
    }
    written = write_hard_link(parent, name, source);
  } else if (entry.type == TarEntryType::Folder) {
    written = write_folder(parent, name, entry.mode);
  } else if (entry.type == TarEntryType::Symlink) {
    written = write_symlink(parent, name, entry.link_target);
  } else {
    written = write_file(parent, name, reader);
  }
  if (!written) {
    return fail("failed to unpack `" + display_path(components, components.size()) + "`");
  }
  return {};
}

Status Unpacker::write_folder(const Place& parent, const std::string& name, unsigned mode) const {
  const unsigned permissions = folder_mode(mode);
  auto made = parent.folder->make_child_folder(name, 0700);
  if (!made) return made.failure();
  if (!made.value()) {
    const auto info = parent.folder->status_of_child(name);
    if (!info) return info.failure();
    if (!info.value()) return fail(platform::missing_file_error_text());
    if (info.value()->type != platform::FileType::Directory) {
      // A link or a file in the way gives way to a real folder, as common tools do: what comes
      // below this entry must land in it, never wherever a link pointed.
      if (auto cleared = parent.folder->remove_child_if_present(name); !cleared) return cleared;
      made = parent.folder->make_child_folder(name, 0700);
      if (!made) return made.failure();
      // Put there again meanwhile.
      if (!made.value()) return fail(platform::already_exists_error_text());
    }
  }
  const auto folder = parent.folder->open_child_folder(name);
  if (!folder) return folder.failure();
  return folder->set_permissions(permissions);
}

Status Unpacker::write_file(const Place& parent, const std::string& name, TarReader& reader) const {
  const TarEntry& entry = reader.entry();
  // Always a new file: O_EXCL never writes through a link or into an existing file. Whatever
  // is in the way is removed first (a link itself, never its target). Created with its final
  // permission bits (the system takes the same creation mask away): the handle writes all the
  // same, and no second call sets them.
  const unsigned permissions = file_mode(entry.mode);
  auto created = parent.folder->create_file_in(name, permissions);
  if (!created) return created.failure();
  if (!created.value()) {
    if (auto cleared = parent.folder->remove_child_if_present(name); !cleared) return cleared;
    created = parent.folder->create_file_in(name, permissions);
    if (!created) return created.failure();
    // Put there again meanwhile.
    if (!created.value()) return fail(platform::already_exists_error_text());
  }
  const platform::UniqueFd& file = created.value();
  std::uint64_t end = 0;
  for (;;) {
    auto piece = reader.read_data();
    if (!piece) return piece.failure();
    if (piece->bytes.empty()) break;
    if (auto written = platform::write_all_at(file.get(), piece->bytes, piece->offset); !written) {
      return written;
    }
    end = std::max(end, piece->offset + piece->bytes.size());
  }
  // A sparse file may end in a hole that no data covered.
  if (end < entry.size) {
    if (auto resized = platform::resize_file(file.get(), entry.size); !resized) return resized;
  }
  return platform::set_file_times(file.get(), entry.mtime, entry.mtime_nsec);
}

Status Unpacker::write_symlink(const Place& parent, const std::string& name,
                               const std::string& target) const {
  // Any target is accepted as the archive gives it: nothing is ever written, created or changed
  // through a link, and an entry below one must resolve inside.
  if (auto cleared = parent.folder->remove_child_if_present(name); !cleared) return cleared;
  return parent.folder->make_link_in(name, target);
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
  const Directory& source_folder = source.route.folder.handle;
  const std::string& source_name = source.name;
  const auto source_info = source_folder.status_of_child(source_name);
  if (!source_info) return source_info.failure();
  if (!source_info.value()) return fail(platform::missing_file_error_text());
  if (source_info.value()->type == platform::FileType::Directory) {
    return fail("link to a folder");
  }
  const auto existing = parent.folder->status_of_child(name);
  if (existing && existing.value() && existing.value()->identity == source_info.value()->identity) {
    return {};  // already the same file: removing it first would lose it
  }
  if (auto cleared = parent.folder->remove_child_if_present(name); !cleared) return cleared;
  return parent.folder->make_hard_link(source_folder, source_name, name);
}

}  // namespace vh::engine
