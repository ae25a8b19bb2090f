#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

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
// half-way: writes up to `size` bytes to `fd` and returns the count, or -1 with errno set.
using WriteStep = std::function<long(int fd, const char* data, std::size_t size)>;

// Replaces the file at `path` with `bytes` so that it always holds either its old or its new
// content: the bytes go to a new file beside it, are flushed to the disk, and the new file is
// then renamed over the old one. On failure the old file is left as it was, the new one is
// removed, and the error's display text is returned.
// A symbolic link at `path` is written through: the file at the end of its chain is replaced, in
// its own folder, and the link stays. When that folder refuses a new file (permission) the file
// itself is overwritten in place and flushed; a failure then can leave it partly written.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               const WriteStep& write_step = {});

}  // namespace vh::platform
