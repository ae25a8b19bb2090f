#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/tar_reader.hpp"
#include "base/result.hpp"
#include "platform/directory.hpp"

namespace vh::engine {

using platform::Directory;

// Unpacks tar entries inside one destination folder and never writes, creates, changes or links
// anything outside it: every folder on the way is opened relative to the destination without
// following links, a link met on the way is resolved and must stay inside, files are created
// fresh (never through an existing link), a folder takes the place of a link or file at its name,
// symbolic links are created as they are described but never followed to write, hard links only
// join files inside, devices and FIFOs are skipped, and permission bits are those of the entry
// (0777 at most) less the user's creation mask.
class Unpacker {
 public:
  // `destination` must exist. `creation_mask` holds the permission bits taken from every file and
  // folder created (the user's umask).
  static Result<Unpacker> open(const std::string& destination, unsigned creation_mask);

  // Unpacks the entry that `reader` has just read, with its data. Entries with ".." in their
  // path, empty paths and special files are skipped without error.
  Status unpack(TarReader& reader);

 private:
  struct Folder {
    Directory handle;
    std::string real_path;
  };
  enum class WalkFailure { NotCreated, Outside, Missing };
  struct Walk {
    Folder folder;
    WalkFailure failure = WalkFailure::NotCreated;
    bool ok = false;
  };

  // One folder on the route to the last entry's parent. Only the deepest levels keep their
  // handle open; a shallower one is opened again when an entry needs it.
  struct RouteLevel {
    std::string name;
    Directory handle;
    std::string resolved;  // the real path when a link was followed here, else empty
  };
  // Where the entry is written: the parent folder (not owned) and its real path.
  struct Place {
    const Directory* folder = nullptr;
    std::string real_path;
  };

  Unpacker(std::string destination, std::string real_destination, Directory folder,
           unsigned creation_mask);
  // Goes from the folder `here` (real path `real_path`) to its member `name` without following
  // anything but a link that leads to a folder inside: `next` and `real_path` then describe it.
  bool step(const Directory& here, std::string& real_path, const std::string& name, bool create,
            Directory& next, bool& followed_link, WalkFailure& failure) const;
  Walk walk(const std::vector<std::string>& components, bool create) const;
  // Brings the route to the first `parent_count` components, walking only the levels that differ
  // from the last entry's, and sets `parent_`; the failure when a folder cannot be reached.
  std::optional<WalkFailure> route_to(const std::vector<std::string_view>& components,
                                      std::size_t parent_count);
  std::string route_real_path(std::size_t count) const;
  bool is_inside(const std::string& real_path) const;
  std::string display_path(const std::vector<std::string_view>& components,
                           std::size_t count) const;
  std::string outside_text() const;
  unsigned file_mode(unsigned entry_mode) const;
  unsigned folder_mode(unsigned entry_mode) const;

  Status write_folder(const Place& parent, const std::string& name, unsigned mode) const;
  Status write_file(const Place& parent, const std::string& name, TarReader& reader) const;
  Status write_symlink(const Place& parent, const std::string& name,
                       const std::string& target) const;
  // Where a hard link's target is: the walk to its folder (failing with Outside when the target
  // lies outside the destination) and its name there.
  struct LinkSource {
    Walk route;
    std::string name;
  };
  LinkSource hard_link_source(const std::string& target) const;
  Status write_hard_link(const Place& parent, const std::string& name,
                         const LinkSource& source) const;

  std::string destination_;
  std::string real_destination_;
  Directory folder_;
  unsigned creation_mask_;
  std::vector<RouteLevel> route_;
  Place parent_;
  // Kept from entry to entry so that unpacking one allocates nothing once they have grown.
  std::vector<std::string_view> components_;
  std::string name_;
};

// The components of an archive path: a root and "." dropped; empty when the path must be
// skipped (it contains "..", or nothing is left).
std::vector<std::string> archive_path_components(const std::string& path);

}  // namespace vh::engine
