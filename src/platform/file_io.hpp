#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/unique_fd.hpp"

namespace vh::platform {

// The whole content of a file, or the system error's display text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The first `max_bytes` bytes of a file (all of it when it is shorter).
Result<std::string> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes);

// Copies the file `from` to `to`, which must not exist yet: answers false, and changes nothing,
// when a file of that name is already there. The copy is flushed to the disk before it counts; a
// copy that fails half-way is removed.
Result<bool> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The raw write step of replace_file_atomically, replaceable so that tests can make it fail
// half-way: writes up to `size` bytes to `file` and returns the count, or -1 with the last system
// error set.
using WriteStep = std::function<long(NativeFile file, const char* data, std::size_t size)>;

// Replaces the file at `path` with `bytes` so that it always holds either its old or its new
// content: the bytes go to a new file beside it, are flushed to the disk, and the new file is
// then renamed over the old one. On failure the old file is left as it was, the new one is
// removed, and the error's display text is returned.
// A symbolic link at `path` is written through: the file at the end of its chain is replaced, in
// its own folder, and the link stays. When that folder refuses a new file (permission) the file
// itself is overwritten in place and flushed; a failure then can leave it partly written.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               const WriteStep& write_step = {});

// Opens an existing file for reading.
Result<UniqueFd> open_for_reading(const std::filesystem::path& path);

// Permissions are the POSIX permission bits, taken less the creation mask; on Windows only the
// owner's write bit counts: a file without it gets the read-only attribute.

// Creates a new file with `permissions` (less the creation mask) and opens it for writing. Fails
// with the already-exists error when anything stands at the name, a link included: nothing is
// ever written through a link planted there.
Result<UniqueFd> create_new_file(const std::filesystem::path& path, unsigned permissions);

// Opens `path` for writing from empty, creating it with `permissions` when it is missing. A link
// at the name is refused, never written through.
Result<UniqueFd> create_or_truncate_file(const std::filesystem::path& path, unsigned permissions);

// Puts a new empty file (a new file of its own, not the one standing there) at `path` and opens it
// for writing: whatever file or link stands there is removed first, and again should another
// program put one there meanwhile, a few times at most.
Result<UniqueFd> replace_with_new_file(const std::filesystem::path& path);

// Reads up to `size` bytes at the file position: the count, 0 at the end of the file.
Result<std::size_t> read_some(NativeFile file, void* buffer, std::size_t size);

// Writes all of `bytes` at the file position, retrying interrupted and short writes.
Status write_all(NativeFile file, std::string_view bytes);

// Writes all of `bytes` at `offset`, the file position left alone.
Status write_all_at(NativeFile file, std::string_view bytes, std::uint64_t offset);

// The size of the open file.
Result<std::uint64_t> file_size(NativeFile file);

// Cuts or extends the open file to `size` bytes (an extension reads as zeros).
Status resize_file(NativeFile file, std::uint64_t size);

// Removes the file (or the link itself) at `path`.
Status remove_file(const std::filesystem::path& path);

// Sets the permission bits of the file at `path` (links followed); on Windows its read-only
// attribute.
Status set_permissions(const std::filesystem::path& path, unsigned permissions);

}  // namespace vh::platform
