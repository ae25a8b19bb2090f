/*
 * Unpacks an in-memory zip with libarchive into a destination folder, creating only folders and
 * regular files. Each entry name passes through `safe_relative_path`. `make_folders` creates
 * folders one component at a time and refuses a component that already exists as anything but a
 * real folder, such as a link. `write_entry_data` writes each data block at its offset into a
 * newly truncated file. The first failure stops the unpack and leaves whatever was already
 * written.
 */
#include "update/zip_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <string>

#include "base/contained_path.hpp"
#include "platform/directories.hpp"
#include "platform/file_io.hpp"
#include "platform/file_status.hpp"
#include "platform/system_error.hpp"

namespace vh::update {
namespace {

namespace fs = std::filesystem;

// Frees the reader on every return path of `unpack_zip`, early failures included.
struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

std::string archive_error(archive* reader) {
  const char* text = archive_error_string(reader);
  // Fallback for when libarchive has no error text.
  return text != nullptr ? text : "the archive could not be read";
}

std::string path_error(const std::string& error, const fs::path& path) {
  return error + " (" + path.string() + ")";
}

std::string path_error(const fs::path& path) {
  // Reads the last system error, so it must be called directly after the failing call.
  return path_error(platform::last_system_error_text(), path);
}

// The entry's path split into safe components; empty when it must not be unpacked.
Result<fs::path> safe_relative_path(const std::string& name) {
  const auto components = contained_path_components(name);
  // Refuses an empty name, a leading slash, or any name `contained_path_components` rejects.
  if (name.empty() || name.front() == '/' || !components) {
    return fail("unsafe path in the archive: " + name);
  }
  fs::path relative;
  for (const std::string& part : *components) relative /= part;
  return relative;
}

// Creates each missing folder of `relative` below `root`; an existing one must be a real folder.
Status make_folders(const fs::path& root, const fs::path& relative) {
  fs::path current = root;
  for (const fs::path& part : relative) {
    current /= part;
    // Folders are created with mode 0700. A true value means the folder was just made; otherwise
    // something already exists at that name and is examined below without following links.
    const auto made = platform::create_directory(current, 0700);
    if (!made) return fail(path_error(made.error(), current));
    if (made.value()) continue;
    const auto status = platform::file_status(current, platform::Links::DoNotFollow);
    if (!status) return fail(path_error(status.error(), current));
    // An existing link, even one to a folder, is refused, so later writes cannot pass through it.
    if (status->type != platform::FileType::Directory) {
      return fail("unsafe path in the archive: " + relative.string());
    }
  }
  return {};
}

Status write_entry_data(archive* reader, const fs::path& target) {
  // A link planted at the name is never written through.
  auto file = platform::create_or_truncate_file(target, 0600);
  if (!file) return fail(path_error(file.error(), target));
  platform::UniqueFd& fd = file.value();
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written_end = 0;
  while (true) {
    const int result = archive_read_data_block(reader, &block, &size, &offset);
    if (result == ARCHIVE_EOF) break;
    // Warnings are accepted; only codes worse than `ARCHIVE_WARN` fail.
    if (result < ARCHIVE_WARN) return fail(archive_error(reader));
    const std::string_view data(static_cast<const char*>(block), size);
    if (auto written = platform::write_all_at(fd.get(), data, static_cast<std::uint64_t>(offset));
        !written) {
      return fail(path_error(written.error(), target));
    }
    // Tracks the end of the last block, so an entry with no data blocks leaves a file of length 0.
    written_end = offset + static_cast<la_int64_t>(size);
  }
  if (auto resized = platform::resize_file(fd.get(), static_cast<std::uint64_t>(written_end));
      !resized) {
    return fail(path_error(resized.error(), target));
  }
  // A failed close is reported, since buffered data may not have been stored.
  if (fd.close() != 0) return fail(path_error(target));
  return {};
}

}  // namespace

Result<std::vector<fs::path>> unpack_zip(std::span<const std::uint8_t> bytes,
                                         const fs::path& destination) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return fail("the archive reader could not be created");
  // Only the zip format is enabled, so other archive formats fail to open.
  archive_read_support_format_zip(reader.get());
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
    // Prefers the UTF-8 name, then the raw name. An entry with neither gets "", which
    // `safe_relative_path` refuses.
    const std::string name = utf8_name != nullptr ? utf8_name : raw_name != nullptr ? raw_name : "";
    auto relative = safe_relative_path(name);
    if (!relative) return relative.failure();
    // A name that reduces to no components is skipped.
    if (relative->empty()) continue;

    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      if (auto made = make_folders(destination, relative.value()); !made) return made.failure();
      continue;
    }
    // Links, hard-link entries and other special types are skipped without reading their data.
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) continue;

    // Parent folders are made and checked first, so the file itself cannot be written through a
    // planted link.
    if (relative->has_parent_path()) {
      if (auto made = make_folders(destination, relative->parent_path()); !made) {
        return made.failure();
      }
    }
    if (auto written = write_entry_data(reader.get(), destination / relative.value()); !written) {
      return written.failure();
    }
    // Only entries with no parent are listed. For example, "setup.exe" is listed but "bin/tool" is
    // not. A name repeated in the archive is rewritten and listed twice.
    if (!relative->has_parent_path()) top_level_files.push_back(relative.value());
  }
  return top_level_files;
}

}  // namespace vh::update
