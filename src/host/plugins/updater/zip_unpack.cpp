/*
 * Unpacks a zip held in memory into a destination folder with libarchive and keeps every entry
 * inside it. Each entry name is split into components and rejected if it is absolute or contains
 * "..". Folders are created one level at a time and must be real folders. Regular files are
 * written with O_NOFOLLOW, and other entry types and hard links are skipped. The returned list
 * holds only the files that sit directly in the destination.
 */
#include "host/plugins/updater/zip_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/system_error.hpp"

namespace vh::host::updater {
namespace {

namespace fs = std::filesystem;

struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

// Owns one descriptor and closes it on destruction unless close() already ran; copying is deleted
// so it cannot be closed twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failed close (a lost write) is seen.
  bool close() {
    const int fd = fd_;
    // Cleared first, so the destructor does not close it again.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string archive_error(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "the archive could not be read";
}

std::string path_error(const fs::path& path) {
  return platform::last_system_error_text() + " (" + path.string() + ")";
}

// The entry's path split into safe components; empty when it must not be unpacked.
Result<fs::path> safe_relative_path(const std::string& name) {
  // For example "a/./b//c" becomes "a/b/c", "a/../b" fails, and "./" yields an empty path.
  if (name.empty() || name.front() == '/') return fail("unsafe path in the archive: " + name);
  fs::path relative;
  std::size_t start = 0;
  // The <= bound still runs once for the final component, so a trailing slash as in "dir/" ends
  // cleanly.
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::string part =
        name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return fail("unsafe path in the archive: " + name);
    if (!part.empty() && part != ".") relative /= part;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return relative;
}

// Creates each missing folder of `relative` below `root`; an existing one must be a real folder.
Status make_folders(const fs::path& root, const fs::path& relative) {
  fs::path current = root;
  for (const fs::path& part : relative) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return fail(path_error(current));
    struct stat info {};
    // lstat, not stat, so a symbolic link to a folder is rejected rather than followed.
    if (::lstat(current.c_str(), &info) != 0) return fail(path_error(current));
    if (!S_ISDIR(info.st_mode)) return fail("unsafe path in the archive: " + relative.string());
  }
  return {};
}

Status write_entry_data(archive* reader, const fs::path& target) {
  // O_NOFOLLOW: a link planted at the name is never written through.
  Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(path_error(target));
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written_end = 0;
  while (true) {
    const int result = archive_read_data_block(reader, &block, &size, &offset);
    if (result == ARCHIVE_EOF) break;
    // Warnings are accepted; only results worse than ARCHIVE_WARN fail.
    if (result < ARCHIVE_WARN) return fail(archive_error(reader));
    // A block that does not start where the last one ended is reached by seeking, which leaves a
    // hole for the skipped range.
    if (offset != written_end && ::lseek(fd.get(), offset, SEEK_SET) < 0) {
      return fail(path_error(target));
    }
    const char* data = static_cast<const char*>(block);
    std::size_t left = size;
    while (left > 0) {
      const ssize_t count = ::write(fd.get(), data, left);
      if (count < 0) {
        if (errno == EINTR) continue;
        return fail(path_error(target));
      }
      data += count;
      left -= static_cast<std::size_t>(count);
    }
    written_end = offset + static_cast<la_int64_t>(size);
  }
  // The file length is set to the end of the last block. The close result is then checked so a
  // late write error is not lost.
  if (::ftruncate(fd.get(), written_end) != 0 || !fd.close()) return fail(path_error(target));
  return {};
}

}  // namespace

Result<std::vector<fs::path>> unpack_zip(std::span<const std::uint8_t> bytes,
                                         const fs::path& destination) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return fail("the archive reader could not be created");
  // Only the zip format is enabled, so any other archive fails to open.
  archive_read_support_format_zip(reader.get());
  // The reader works directly on `bytes`, which stay valid for the whole function.
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return fail(archive_error(reader.get()));
  }

  std::vector<fs::path> top_level_files;
  archive_entry* entry = nullptr;
  while (true) {
    const int result = archive_read_next_header(reader.get(), &entry);
    if (result == ARCHIVE_EOF) break;
    if (result < ARCHIVE_WARN) return fail(archive_error(reader.get()));

    const char* utf8_name = archive_entry_pathname_utf8(entry);
    const char* raw_name = archive_entry_pathname(entry);
    // The UTF-8 name is preferred, with the raw name as a fallback. With neither, the name is
    // empty and is rejected as unsafe.
    const std::string name = utf8_name != nullptr ? utf8_name : raw_name != nullptr ? raw_name : "";
    auto relative = safe_relative_path(name);
    if (!relative) return relative.failure();
    // Names made only of "." parts and slashes have no components and are skipped.
    if (relative->empty()) continue;

    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      if (auto made = make_folders(destination, relative.value()); !made) return made.failure();
      continue;
    }
    // Symbolic links, devices and hard-link entries are skipped without error.
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) continue;

    if (relative->has_parent_path()) {
      if (auto made = make_folders(destination, relative->parent_path()); !made) {
        return made.failure();
      }
    }
    if (auto written = write_entry_data(reader.get(), destination / relative.value()); !written) {
      return written.failure();
    }
    // "setup.exe" is listed, but "bin/setup.exe" is not, since only top-level files are candidates
    // for the installer.
    if (!relative->has_parent_path()) top_level_files.push_back(relative.value());
  }
  return top_level_files;
}

}  // namespace vh::host::updater
